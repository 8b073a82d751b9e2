#include "sequencer/componentskipping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every spelling the managers take of a component's "P", "V" and "F" lines is rewritten; its "D"
// and "T" lines, the boot loader's lines, comments and lines nobody takes stay.
TEST(SkipComponent, RewritesEverySpellingOfTheComponentsWritingLinesOnly) {
  struct Line {
    std::string text;
    int component;  // the component whose skipping rewrites it; -1: never rewritten
  };
  const std::vector<Line> script = {
      {"PB boot.hex", -1},
      {"P B 4", -1},  // the boot loader's, with the file "4"
      {"P0 keyb0.hex", 0},
      {"  P3 keyb3.hex ", 3},
      {"P 1 keyb1.hex", 1},
      {"P2keyb2.hex", 2},
      {"V2 0105", 2},
      {"V  3\t0105", 3},
      {"F1", 1},
      {"F 0 more", 0},
      {"D0", -1},
      {"D 2", -1},
      {"T2 0105", -1},
      {"P4 prom1.svf", 4},
      {"P 4 prom1.svf", 4},
      {"P4prom1.svf", 4},
      {" \tP\t4  my prom.svf ", 4},
      {"\tV4 0200", 4},
      {"V 4 0200", 4},
      {"V4", 4},  // no version text: still a version write the instruction manager takes
      {"F 4", 4},
      {"F4 more", 4},
      {"D4", -1},
      {"T 4 0200", -1},
      {"F5", 5},
      {"P5 prom2.svf", 5},
      {"V 5 0102", 5},
      {"p4 x.svf", -1},
      {"P6 x.svf", -1},
      {"Vx 0105", -1},  // component "x" is none of the six
      {"rem P4 prom1.svf", -1},
      {"RS", -1},
  };
  for (int component = 0; component <= kLastComponent; ++component) {
    std::vector<std::string> lines;
    for (const Line& line : script) lines.push_back(line.text);
    SkipComponent(lines, component);
    for (size_t i = 0; i < script.size(); ++i) {
      EXPECT_EQ(lines[i], script[i].component == component ? "NP" : script[i].text)
          << "component " << component << ", line \"" << script[i].text << "\"";
    }
  }
}

}  // namespace
