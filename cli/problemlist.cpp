#include "cli/problemlist.h"

#include <map>
#include <string>

namespace {

// An effect file straight from a vendor tool has a problem on nearly every line: the first few
// show what is wrong, the rest would bury the other files' problems.
constexpr int kProblemsListedPerFile = 10;

}  // namespace

void PrintProblems(const std::vector<ScriptProblem>& problems, std::FILE* out) {
  std::map<std::string, int> seen;
  std::vector<std::string> cutFiles;  // in the order they come up
  for (const ScriptProblem& problem : problems) {
    const int count = ++seen[problem.file];
    if (count > kProblemsListedPerFile) {
      if (count == kProblemsListedPerFile + 1) cutFiles.push_back(problem.file);
    } else if (problem.line > 0) {
      std::fprintf(out, "%s:%d: %s\n", problem.file.c_str(), problem.line, problem.text.c_str());
    } else {
      std::fprintf(out, "%s: %s\n", problem.file.c_str(), problem.text.c_str());
    }
  }
  for (const std::string& file : cutFiles) {
    const int more = seen[file] - kProblemsListedPerFile;
    std::fprintf(out, "%s: %d more problem%s not listed\n", file.c_str(), more,
                 more == 1 ? "" : "s");
  }
}
