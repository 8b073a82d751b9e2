/*
 * Data files become line lists, read from disk or taken from memory, and DataFileProblems judges
 * them. It carries state between lines: the line of the end record for HEX files, and for effect
 * files whether a statement continues. Loading keeps only the first problem, while callers may ask
 * for more up to a limit. The folder-and-name loader refuses ".." parts unread, and it names an
 * unprintable byte that hides in the name of a missing file.
 */
#include "managers/datafile.h"

#include <algorithm>

#include "managers/effectcheck.h"
#include "managers/hexcheck.h"
#include "managers/text.h"

std::vector<LineProblem> DataFileProblems(DataFileKind kind, const std::vector<std::string>& lines,
                                          size_t limit) {
  std::vector<LineProblem> problems;
  bool continuing = false;  // effect files: inside a statement written over several lines
  size_t endLine = 0;       // HEX files: the line of the end record, once met
  // The limit is checked before each line, so with limit 1 the scan stops right after the first
  // problem.
  for (size_t index = 0; index < lines.size() && problems.size() < limit; ++index) {
    const std::string& line = lines[index];
    std::optional<std::string> reason;
    if (kind == DataFileKind::Hex) {
      reason = HexLineProblem(line);
      const bool blank = std::all_of(line.begin(), line.end(), IsBlank);
      if (!reason && endLine != 0 && !blank) {
        reason = "a record after the end record of line " + std::to_string(endLine) +
                 ": the program's sum stops there, while the device would write it";
      }
      // Lines count from 1, so 0 means no end record yet, and only the first one counts.
      if (endLine == 0 && IsEndRecord(line)) endLine = index + 1;
    } else {
      reason = EffectLineProblem(line, continuing);
      // The flag is updated after the line has been judged, because the line's own check depends
      // on whether the previous line continued.
      continuing = ContinuesOnNextLine(line, continuing);
    }
    if (!reason) continue;
    // Quoted, an A0 looks like a blank and a stray byte-order mark like nothing: named instead.
    if (const auto byte = UnprintableByte(line)) *reason += "; the line holds " + *byte;
    problems.push_back({index + 1, std::move(*reason)});
  }
  return problems;
}

std::optional<DataFileKind> NamedFileKind(const ScriptLine& line) {
  if (line.kind == CommandKind::ProgramBoot) return DataFileKind::Hex;
  if (line.kind != CommandKind::ProgramComponent) return std::nullopt;
  return IsKeyboardBank(line.component) ? DataFileKind::Hex : DataFileKind::Effect;
}

uint64_t DataFileLimit(DataFileKind kind) {
  return kind == DataFileKind::Hex ? kHexFileLimit : kEffectFileLimit;
}

namespace {

void FindFirstProblem(DataFileKind kind, DataFile& file) {
  std::vector<LineProblem> first = DataFileProblems(kind, file.lines, 1);
  if (!first.empty()) file.problem = std::move(first.front());
}

}  // namespace

DataFile LoadDataFile(const std::string& path, DataFileKind kind) {
  DataFile file;
  const uint64_t limit = DataFileLimit(kind);
  file.read = ReadTextFile(path, file.lines, limit);
  // After a failed read the lines stay empty, and why comes from LookAtFile with the same limit.
  if (file.read != TextFileRead::Read) {
    file.why = LookAtFile(path, limit).why;
    return file;
  }
  FindFirstProblem(kind, file);
  return file;
}

DataFile DataFileFromText(std::string_view text, DataFileKind kind) {
  DataFile file;
  if (text.size() > DataFileLimit(kind)) {
    file.read = TextFileRead::TooLarge;
    file.why = TooLargeReason(text.size(), DataFileLimit(kind));
    return file;
  }
  file.read = TextFileRead::Read;
  file.lines = SplitLines(std::string(text));
  FindFirstProblem(kind, file);
  return file;
}

DataFile LoadDataFile(const std::string& folder, const std::string& name, DataFileKind kind) {
  if (auto problem = DataFileNameProblem(name)) {
    DataFile file;
    file.why = std::move(*problem);
    return file;
  }
  DataFile file = LoadDataFile(folder + name, kind);
  // "keyb0.hex" with a no-break space behind it is not found while its name reads right.
  if (file.read == TextFileRead::Missing && file.why.empty()) {
    if (const auto byte = UnprintableByte(name)) file.why = "the name holds " + *byte;
  }
  return file;
}

std::optional<std::string> DataFileNameProblem(std::string_view name) {
  size_t start = 0;
  // The "<=" lets a trailing separator leave an empty last part. "a/../b" splits into "a", "..",
  // "b" and is refused, while "..b" passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") {
      return "\"..\" in the name leads out of the data folder, where the files a script names "
             "must be";
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string HexFileProblemMessage(const std::string& path, const LineProblem& problem) {
  return path + " line " + std::to_string(problem.line) + ": " + problem.reason;
}
