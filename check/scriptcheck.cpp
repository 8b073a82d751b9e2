#include "check/scriptcheck.h"

#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "hex/hex.h"
#include "managers/instcrt.h"
#include "managers/progboot.h"
#include "managers/progjtag.h"
#include "managers/progpsd.h"
#include "managers/scriptline.h"
#include "managers/svf.h"
#include "managers/textfile.h"

namespace {

// A line quoted in a problem is cut after this many characters: SDR values run to hundreds.
constexpr size_t kQuotedChars = 60;

constexpr std::string_view kNotARecord = "Not a HEX record: ";
constexpr std::string_view kWrongChecksum = "Wrong checksum in HEX record, ";  // + "XX expected: "
constexpr std::string_view kPastImage = "HEX data record reaches past FFFF: ";
constexpr std::string_view kNoSemicolon =
    "Statement without its \";\" (a statement written over several lines is not read; "
    "prepare the file with updater-svfprep): ";

constexpr size_t kDataStart = 9;  // after ":", RECLEN, offset and type

std::string Quoted(std::string_view line) {
  std::string text(line.substr(0, kQuotedChars));
  if (line.size() > kQuotedChars) text += "...";
  return "\"" + text + "\"";
}

// The problem of one line of a HEX file the device gets as it stands; nothing when it is a
// record the device accepts.
std::optional<std::string> HexLineProblem(const std::string& line) {
  const auto strict = ParseStrictRecord(line);
  if (!strict) return std::string(kNotARecord) + Quoted(line);
  const HexRecord& record = strict->record;
  if (!strict->checksumGood) {
    // The record with the same fields and the checksum they call for.
    const std::string correct = MakeHexRecord(
        record.type, record.offset, std::string_view(line).substr(kDataStart, 2u * record.length));
    return std::string(kWrongChecksum) + correct.substr(correct.size() - 2) +
           " expected: " + Quoted(line);
  }
  if (record.type == kRecordData && record.offset + record.length > 0x10000) {
    return std::string(kPastImage) + Quoted(line);
  }
  return std::nullopt;
}

// A STATE, SIR or SDR statement that stops before its ";": a tool wrapped it over lines.
bool StatementWithoutEnd(std::string_view line) {
  const std::string statement = TrimLeft(line);
  const bool scanOrPath = statement.starts_with("STATE") || statement.starts_with("SIR") ||
                          statement.starts_with("SDR");
  return scanOrPath && statement.find(';') == std::string::npos;
}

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
      manager->OnError = [this](TGestionnaire& sender) { refusals_.push_back(sender.ErrorText()); };
    }
  }

  std::vector<ScriptProblem> Check(const std::string& scriptPath) {
    std::vector<std::string> lines;
    if (!ReadTextLines(scriptPath, lines)) {
      Add(scriptPath, 0, scriptPath + std::string(kFileNotFound));
      return std::move(problems_);
    }
    for (size_t index = 0; index < lines.size(); ++index) {
      CheckLine(scriptPath, static_cast<int>(index + 1), Trim(lines[index]));
    }
    return std::move(problems_);
  }

 private:
  static uint32_t StoppedClock() { return 0; }

  std::array<TGestionnaire*, 4> Managers() { return {&boot_, &inst_, &psd_, &jtag_}; }

  void Add(const std::string& file, int line, std::string text) {
    problems_.push_back({file, line, std::move(text)});
  }

  void CheckLine(const std::string& scriptPath, int number, const std::string& line) {
    if (IsComment(line)) return;
    refusals_.clear();
    TGestionnaire* taker = nullptr;
    for (TGestionnaire* manager : Managers()) {
      manager->SetCommand(line);
      manager->Step();
      if (manager->Busy() && taker == nullptr) taker = manager;
    }
    if (taker == nullptr && refusals_.empty()) {
      Add(scriptPath, number, std::string(kSyntaxError) + std::to_string(number));
    }
    if (taker != nullptr) taker->Step();  // its first move: arguments and files are judged here
    for (TGestionnaire* manager : Managers()) manager->Reset();

    const auto named = NamedFile(ParseScriptLine(line));
    const bool seenBefore = named && !checkedFiles_.insert(named->second).second;
    if (seenBefore) return;  // its problems are listed already, after the line that first named it
    for (const std::string& refusal : refusals_) Add(scriptPath, number, refusal);
    if (named && refusals_.empty()) CheckFile(named->first, named->second);
  }

  // The kind and path of the data file a line names; nothing for a line naming none.
  std::optional<std::pair<FileKind, std::string>> NamedFile(const ScriptLine& line) const {
    FileKind kind;
    if (line.kind == CommandKind::ProgramBoot) {
      kind = FileKind::BootHex;
    } else if (line.kind == CommandKind::ProgramComponent) {
      kind = IsKeyboardBank(line.component) ? FileKind::KeyboardHex : FileKind::Effect;
    } else {
      return std::nullopt;
    }
    return std::make_pair(kind, folder_ + line.file);
  }

  // Only called once the manager has found and read the file, as a run would.
  void CheckFile(FileKind kind, const std::string& path) {
    std::vector<std::string> lines;
    if (!ReadTextLines(path, lines)) {
      Add(path, 0, path + std::string(kFileNotFound));  // gone since the manager read it
      return;
    }
    if (lines.empty()) {
      const std::string_view empty = kind == FileKind::Effect    ? kEffectFileEmpty
                                     : kind == FileKind::BootHex ? kBootFileEmpty
                                                                 : kKeybFileEmpty;
      Add(path, 0, std::string(empty));
      return;
    }
    for (size_t index = 0; index < lines.size(); ++index) {
      const int number = static_cast<int>(index + 1);
      if (kind == FileKind::Effect) {
        CheckStatement(path, number, lines[index]);
      } else if (const auto problem = HexLineProblem(lines[index])) {
        Add(path, number, *problem);
      }
    }
  }

  void CheckStatement(const std::string& path, int number, const std::string& line) {
    SvfStatement statement;
    if (TranslateLine(line, statement) != kTranslateError) return;
    if (StatementWithoutEnd(line)) {
      Add(path, number, std::string(kNoSemicolon) + Quoted(line));
    } else {
      Add(path, number,
          std::string(kEffectLineError) + std::to_string(number) + ": " + Quoted(line));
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
