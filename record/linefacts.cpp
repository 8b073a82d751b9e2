/*
 * Maps a parsed script line to what the run records keep of it, and names components for records
 * and reports. ReadLineFacts relies on ParseScriptLine for the reading. It fills kind, component
 * and version only for the boot and component programming lines and the version lines. Every other
 * command stays Other with empty fields.
 */
#include "record/linefacts.h"

#include "managers/scriptline.h"

LineFacts ReadLineFacts(std::string_view line) {
  const ScriptLine read = ParseScriptLine(line);
  LineFacts facts;
  switch (read.kind) {
    case CommandKind::ProgramBoot:
      facts.kind = LineFacts::Kind::WriteData;
      facts.component = "boot";
      break;
    case CommandKind::ProgramComponent:
      facts.kind = LineFacts::Kind::WriteData;
      // The component comes through the char overload of ComponentName, so '4' is recorded as
      // "prom1".
      facts.component = ComponentName(read.component);
      break;
    case CommandKind::WriteVersion:
    case CommandKind::ReadVersion:
      if (read.component == '\0') break;  // the manager refuses it before anything is sent
      facts.kind = read.kind == CommandKind::WriteVersion ? LineFacts::Kind::WriteVersion
                                                          : LineFacts::Kind::ReadVersion;
      facts.component = ComponentName(read.component);
      facts.version = read.text;
      break;
    case CommandKind::WriteGeneralVersion:
      facts.kind = LineFacts::Kind::WriteVersion;
      facts.component = "general";
      facts.version = read.text;
      break;
    default: break;
  }
  return facts;
}

std::string ComponentName(char selector) {
  switch (selector) {
    case '0':
    case '1':
    case '2':
    case '3': return std::string("keyb") + selector;
    case '4': return "prom1";
    case '5': return "prom2";
    // Any other selector comes back as a one-character string, so '7' gives "7".
    default: return std::string(1, selector);
  }
}

std::string ComponentName(int32_t component) {
  // Only 0 to 9 go through the character form, so 4 gives "prom1" and 7 gives "7"; anything else
  // is printed in decimal, so 12 gives "12" and -1 gives "-1".
  return component >= 0 && component <= 9 ? ComponentName(static_cast<char>('0' + component))
                                          : std::to_string(component);
}
