#include "check/scriptcheck.h"

#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "managers/datafile.h"
#include "managers/instcrt.h"
#include "managers/progboot.h"
#include "managers/progjtag.h"
#include "managers/progpsd.h"
#include "managers/scriptline.h"
#include "managers/text.h"
#include "managers/textfile.h"

namespace {

enum class FileKind : uint8_t { BootHex, KeyboardHex, Effect };

class ScriptChecker {
 public:
  explicit ScriptChecker(const std::string& programFolder)
      : folder_(programFolder),
        boot_(programFolder),
        inst_(StoppedClock),
        psd_(programFolder),
        jtag_(programFolder, StoppedClock) {
    for (TGestionnaire* manager : Managers()) {
      manager->OnError = [this](TGestionnaire& sender) {
        refusals_.push_back(WithDetail(sender.ErrorText(), sender.ErrorDetail()));
      };
    }
  }

  std::vector<ScriptProblem> Check(const std::string& scriptPath) {
    std::vector<std::string> lines;
    if (!ReadTextLines(scriptPath, lines, kScriptFileLimit)) {
      Add(scriptPath, 0, scriptPath + std::string(kFileNotFound));
      return std::move(problems_);
    }
    for (size_t index = 0; index < lines.size(); ++index) {
      CheckLine(scriptPath, static_cast<int>(index + 1), lines[index]);
    }
    return std::move(problems_);
  }

 private:
  static uint32_t StoppedClock() { return 0; }

  std::array<TGestionnaire*, 4> Managers() { return {&boot_, &inst_, &psd_, &jtag_}; }

  void Add(const std::string& file, int line, std::string text) {
    problems_.push_back({file, line, std::move(text)});
  }

  void CheckLine(const std::string& scriptPath, int number, const std::string& fileLine) {
    const std::string line = Trim(fileLine);
    if (IsComment(line)) return;
    refusals_.clear();
    TGestionnaire* taker = nullptr;
    for (TGestionnaire* manager : Managers()) {
      manager->SetCommand(line);
      manager->Step();
      if (manager->Busy() && taker == nullptr) taker = manager;
    }
    if (taker == nullptr && refusals_.empty()) {
      Add(scriptPath, number,
          WithDetail(std::string(kSyntaxError) + std::to_string(number),
                     RefusedScriptLine(fileLine)));
    }
    if (taker != nullptr) taker->Step();  // its first move: arguments and files are judged here
    for (TGestionnaire* manager : Managers()) manager->Reset();

    const auto named = NamedFile(ParseScriptLine(line));
    const bool seenBefore = named && !checkedFiles_.insert(folder_ + named->second).second;
    if (seenBefore) return;  // its problems are listed already, after the line that first named it
    // A manager that read the file and refused it stops at the file's first problem; the file's
    // own listing gives them all, in its place. A file it could not read is the line's problem.
    const size_t before = problems_.size();
    if (named) CheckFile(named->first, named->second);
    if (problems_.size() == before) {
      for (const std::string& refusal : refusals_) Add(scriptPath, number, refusal);
    }
  }

  // The kind and name of the data file a line names; nothing for a line naming none.
  std::optional<std::pair<FileKind, std::string>> NamedFile(const ScriptLine& line) const {
    FileKind kind;
    if (line.kind == CommandKind::ProgramBoot) {
      kind = FileKind::BootHex;
    } else if (line.kind == CommandKind::ProgramComponent) {
      kind = IsKeyboardBank(line.component) ? FileKind::KeyboardHex : FileKind::Effect;
    } else {
      return std::nullopt;
    }
    return std::make_pair(kind, line.file);
  }

  // The problems of a file a run can read; nothing for one it cannot (the manager says why), nor
  // for one whose name leads out of the data folder: that file is not read, nor quoted.
  void CheckFile(FileKind kind, const std::string& name) {
    const bool effect = kind == FileKind::Effect;
    const std::string path = folder_ + name;
    DataFile file = LoadDataFile(folder_, name, effect ? DataFileKind::Effect : DataFileKind::Hex);
    if (file.read != TextFileRead::Read) return;
    const std::vector<std::string>& lines = file.lines;
    if (lines.empty()) {
      const std::string_view empty = kind == FileKind::Effect    ? kEffectFileEmpty
                                     : kind == FileKind::BootHex ? kBootFileEmpty
                                                                 : kKeybFileEmpty;
      Add(path, 0, std::string(empty));
      return;
    }
    for (const LineProblem& problem :
         DataFileProblems(effect ? DataFileKind::Effect : DataFileKind::Hex, lines)) {
      const int number = static_cast<int>(problem.line);
      // An effect file's line is reported as a run reports it, with the reason as its detail.
      Add(path, number,
          effect
              ? WithDetail(std::string(kEffectLineError) + std::to_string(number), problem.reason)
              : problem.reason);
    }
  }

  const std::string folder_;
  TProgBoot boot_;
  TInstCrt inst_;
  TProgPsd psd_;
  TProgJtag jtag_;
  std::vector<std::string> refusals_;  // what the managers refused during the current line
  std::set<std::string> checkedFiles_;
  std::vector<ScriptProblem> problems_;
};

}  // namespace

std::vector<ScriptProblem> CheckScript(const std::string& programFolder,
                                       const std::string& scriptPath) {
  return ScriptChecker(programFolder).Check(scriptPath);
}
