#include "app/commandline.h"

#include <gtest/gtest.h>

namespace {

struct CommandLineCase {
  std::vector<std::string> args;
  std::optional<std::string> script;
  std::vector<std::string> options;
};

TEST(CommandLine, TheFirstArgumentThatIsNoOptionIsTheScript) {
  const std::vector<CommandLineCase> cases = {
      {{}, std::nullopt, {}},
      {{"run.ini"}, "run.ini", {}},
      {{"--simulate", "a.ini", "b.ini"}, "a.ini", {"--simulate"}},
      {{"a.ini", "--later"}, "a.ini", {"--later"}},
      {{"--", "s.ini"}, "s.ini", {"--"}},
      {{"-v"}, "-v", {}},  // one dash is no option of ours: a file may be called so
      {{"--screenshot=x.png"}, std::nullopt, {"--screenshot=x.png"}},
      {{"my script.ini"}, "my script.ini", {}},
  };
  for (const CommandLineCase& c : cases) {
    const CommandLine parsed = ParseCommandLine(c.args);
    EXPECT_EQ(parsed.script, c.script) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.options, c.options) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, OptionValueTakesTheTextAfterTheEqualsSign) {
  const CommandLine parsed = ParseCommandLine({"--screenshotx=no", "--screenshot=a=b.png", "x"});
  EXPECT_EQ(OptionValue(parsed, "screenshot"), "a=b.png");
  EXPECT_EQ(OptionValue(parsed, "simulate"), std::nullopt);
  EXPECT_EQ(OptionValue(ParseCommandLine({"--screenshot"}), "screenshot"), std::nullopt);
  EXPECT_EQ(OptionValue(ParseCommandLine({"--screenshot="}), "screenshot"), "");
}

}  // namespace
