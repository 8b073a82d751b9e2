/*
 * Turns a component's lines into "NP" when, trimmed, their first letter is P, V or F and their
 * second character is its hex digit.
 */
#include "app/componentskipping.h"

#include "hex/hex.h"
#include "managers/gestionnaire.h"

void SkipComponent(std::vector<std::string>& scriptLines, int32_t component) {
  const char digit = HexDigit(component);
  for (std::string& line : scriptLines) {
    const std::string trimmed = Trim(line);
    // Lines shorter than two characters are skipped.
    if (trimmed.size() < 2 || trimmed[1] != digit) continue;
    if (trimmed[0] == 'P' || trimmed[0] == 'V' || trimmed[0] == 'F') line = "NP";
  }
}
