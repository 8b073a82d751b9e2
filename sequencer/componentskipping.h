#pragma once
// Leaving components out of a run: their lines in the loaded script become "NP", the device's
// no-operation, so the script keeps its length, its line numbers and its progress.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol.h"  // components: 0 to 3 the keyboard banks, kFirstProm and on PROMs

// Rewrites to "NP" every line that a manager would take as writing the component, writing its
// version or giving it its F command: its "P", "V" and "F" lines in every spelling the managers
// accept (blanks before the line, between the letter and the digit, after the digit). Other lines
// of the component (its "D" and "T" lines) and the lines of other components stay. Gives the
// number of lines rewritten (lines already carried out included).
int SkipComponent(std::vector<std::string>& scriptLines, int32_t component);
