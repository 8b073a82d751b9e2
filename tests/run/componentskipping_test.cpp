#include "app/componentskipping.h"

#include <gtest/gtest.h>

namespace {

TEST(SkipComponent, RewritesOnlyTheComponentsProgrammingLines) {
  const std::vector<std::string> script = {
      "PB boot.hex", "P0 keyb0.hex", "  P3 keyb3.hex ", "V2 0105",   "F1", "D0",
      "T2 0105",     "P4 prom1.svf", "P 4 prom1.svf",   "\tV4 0200", "F5", "P5 prom2.svf",
      "p4 x.svf",    "RS",
  };
  struct Case {
    int component;
    std::vector<int> rewritten;  // indexes of the lines that become "NP"
  } cases[] = {
      {0, {1}}, {1, {4}}, {2, {3}}, {3, {2}}, {4, {7, 9}}, {5, {10, 11}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = script;
    SkipComponent(lines, c.component);
    for (size_t i = 0; i < script.size(); ++i) {
      const bool rewritten =
          std::find(c.rewritten.begin(), c.rewritten.end(), int(i)) != c.rewritten.end();
      EXPECT_EQ(lines[i], rewritten ? "NP" : script[i])
          << "component " << c.component << ", line " << i;
    }
  }
}

}  // namespace
