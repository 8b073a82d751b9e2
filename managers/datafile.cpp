#include "managers/datafile.h"

#include "managers/effectcheck.h"
#include "managers/hexcheck.h"

std::vector<LineProblem> DataFileProblems(DataFileKind kind, const std::vector<std::string>& lines,
                                          size_t limit) {
  std::vector<LineProblem> problems;
  bool continuing = false;  // effect files: inside a statement written over several lines
  for (size_t index = 0; index < lines.size() && problems.size() < limit; ++index) {
    const std::string& line = lines[index];
    std::optional<std::string> reason;
    if (kind == DataFileKind::Hex) {
      reason = HexLineProblem(line);
    } else {
      reason = EffectLineProblem(line, continuing);
      continuing = ContinuesOnNextLine(line, continuing);
    }
    if (reason) problems.push_back({index + 1, std::move(*reason)});
  }
  return problems;
}

DataFile LoadDataFile(const std::string& path, DataFileKind kind) {
  DataFile file;
  file.read = ReadTextFile(path, file.lines);
  if (file.read != TextFileRead::Read) return file;
  std::vector<LineProblem> first = DataFileProblems(kind, file.lines, 1);
  if (!first.empty()) file.problem = std::move(first.front());
  return file;
}

std::string HexFileProblemMessage(const std::string& path, const LineProblem& problem) {
  return path + " line " + std::to_string(problem.line) + ": " + problem.reason;
}
