/*
 * Rewrites, in place, each script line that parses as a P, V or F command of one component into
 * the no-operation command, and counts them.
 */
#include "sequencer/componentskipping.h"

#include "hex/hex.h"
#include "managers/scriptline.h"
#include "managers/text.h"

namespace {

bool ChangesComponent(const ScriptLine& line, char digit) {
  switch (line.kind) {
    case CommandKind::ProgramComponent:
    case CommandKind::WriteVersion:
    case CommandKind::ComponentFCommand: return line.component == digit;
    default: return false;
  }
}

}  // namespace

int SkipComponent(std::vector<std::string>& scriptLines, int32_t component) {
  const char digit = HexDigit(component);
  int rewritten = 0;
  for (std::string& line : scriptLines) {
    // Trimming first lets blanks before the command still match; the stored line is replaced
    // whole.
    if (ChangesComponent(ParseScriptLine(Trim(line)), digit)) {
      line = std::string(kNoOperationCommand);
      ++rewritten;
    }
  }
  return rewritten;
}
