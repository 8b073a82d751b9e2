#pragma once
// Leaving components out of a run: their lines in the loaded script become "NP", the device's
// no-operation, so the script keeps its length, its line numbers and its progress.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol.h"  // components: 0 to 3 the keyboard banks, kFirstProm and on PROMs

// Rewrites to "NP" every line that, trimmed, begins with "P", "V" or "F" directly followed by
// the component's digit. Other lines of the component (its "D" and "T" lines) stay.
void SkipComponent(std::vector<std::string>& scriptLines, int32_t component);
