#include "record/linefacts.h"

#include "managers/gestionnaire.h"
#include "managers/progboot.h"
#include "managers/progjtag.h"
#include "managers/progpsd.h"

namespace {

constexpr std::string_view kGeneralVersion = "UV";

// The character after a command letter and the blanks that may follow it.
char Selector(std::string_view line) {
  const std::string rest = TrimLeft(line.substr(1));
  return rest.empty() ? '\0' : rest.front();
}

LineFacts VersionFacts(std::string_view line) {
  LineFacts facts;
  if (line.starts_with(kGeneralVersion)) {
    facts.kind = LineFacts::Kind::WriteVersion;
    facts.component = "general";
    facts.version = Trim(line.substr(kGeneralVersion.size()));
    return facts;
  }
  if (!line.starts_with('V') && !line.starts_with('T')) return facts;
  // What follows the letter, trimmed: the component character, then the version text.
  const std::string rest = Trim(line.substr(1));
  if (rest.empty()) return facts;
  facts.kind = line.front() == 'V' ? LineFacts::Kind::WriteVersion : LineFacts::Kind::ReadVersion;
  facts.component = ComponentName(rest.front());
  facts.version = Trim(std::string_view(rest).substr(1));
  return facts;
}

}  // namespace

LineFacts ReadLineFacts(ManagerKind taker, std::string_view line) {
  LineFacts facts;
  switch (taker) {
    case ManagerKind::Boot: facts.dataFile = BootFileName(line); break;
    case ManagerKind::Keyboard: facts.dataFile = KeyboardFileName(line); break;
    case ManagerKind::Jtag: facts.dataFile = EffectFileName(line); break;
    case ManagerKind::Instruction: return VersionFacts(line);
  }
  if (!facts.dataFile) return facts;
  facts.kind = LineFacts::Kind::WriteData;
  facts.component = taker == ManagerKind::Boot ? "boot" : ComponentName(Selector(line));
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
    default: return std::string(1, selector);
  }
}

std::string ComponentName(int32_t component) {
  return component >= 0 && component <= 9 ? ComponentName(static_cast<char>('0' + component))
                                          : std::to_string(component);
}
