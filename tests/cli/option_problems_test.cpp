// What updater-cli says of a bad value or a clash of its options: the whole line, and the first
// problem when there are several: the script's, the values' in the order --help lists them, then
// the clashes'.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "support/temp_folder.h"

namespace {

// The time, in milliseconds, that each case's updater-cli may run before RunProcess stops waiting.
constexpr int kRunLimitMs = 30000;

// Each case runs updater-cli once with its arguments. Usage errors must exit with status 2, print
// nothing on standard output and put exactly one line on standard error. When several problems are
// given, that line names the first one. For example, "--clock-rate=0 --timeout=0 --skip=cpu" names
// the --skip component, not the two zero values.
TEST(OptionProblems, EachBadUsageIsOneLineNamingTheFirstProblem) {
  // Every run works in this folder, where the test writes no files, so script.ini, r.upd and k.pub
  // name nothing that exists; "--folder=nowhere" is refused for that reason.
  const TempFolder folder;
  const struct {
    QStringList args;
    std::string problem;  // the whole line between "updater-cli: " and " (try ...)"
  } cases[] = {
      {{"--skip="}, "--skip needs a list of components (keyb, prom1, prom2)"},
      {{"--skip", "keyb,,prom1"}, "unknown component \"\" in --skip (keyb, prom1, prom2)"},
      {{"--ports", "3-1"},
       "--ports takes COM numbers from 1 to 16 and ranges of them, as \"1-4,7\", not \"3-1\""},
      {{"--ports", "2,17"},
       "--ports takes COM numbers from 1 to 16 and ranges of them, as \"1-4,7\", not \"2,17\""},
      {{"--ports="}, "--ports needs a list of COM numbers, as \"1-4,7\""},
      {{"--port", "03", "--ports", "2-3"}, "port COM3 given twice"},
      {{"--port", "/dev/ttyS0", "--port=/dev/ttyS0"}, "port /dev/ttyS0 given twice"},
      {{"--record-dir="}, "--record-dir needs a folder"},
      {{"--simulate", "--ports", "1-2"}, "--simulate takes no more than one port"},
      {{"--station-child", "--port", "1", "--port", "2"}, "--station-child takes one port"},
      // Several problems: the first value in the order of --help, values before clashes.
      {{"--timeout=0", "--port=17", "--skip=cpu"},
       "--port takes a COM number from 1 to 16 or a device path, not \"17\""},
      {{"--clock-rate=0", "--timeout=0", "--skip=cpu"},
       "unknown component \"cpu\" in --skip (keyb, prom1, prom2)"},
      {{"--record-dir=", "--folder=nowhere"},
       "--folder needs a folder, and \"nowhere\" is not one"},
      {{"--clock-rate=0", "--record-dir=", "--timeout=0"},
       "--timeout takes a number of seconds above 0 and up to 2000000, not \"0\""},
      {{"--report=", "--clock-rate=0", "--no-record", "--record-dir=runs"},
       "--record-dir and --no-record exclude each other"},
      {{"--clock-rate=0", "--report="}, "--report needs a file"},
      // An update package holds its script and its files.
      {{"--package", "r.upd", "script.ini"}, "a package holds its script: give --package or a script"},
      {{"r.upd", "--folder", "."}, "--folder is for loose files: a package holds its own"},
      {{"--package=r.upd", "--read-id"}, "--read-id runs readid.ini, not a package"},
      {{"--check", "r.upd"}, "--check takes a script: updater-pack verify checks a package"},
      {{"--trust", "k.pub"}, "--trust and --allow-unsigned go with an update package (--package)"},
      {{"--allow-unsigned", "script.ini"},
       "--trust and --allow-unsigned go with an update package (--package)"},
      {{"--auto", "--skip=keyb", "--clock-rate=0"},
       "--clock-rate takes a whole number from 1 to 1000, not \"0\""},
      {{"a.ini", "b.ini", "--port=17"}, "more than one script given"},
      {{"--check", "--auto", "--skip=keyb"},
       "--check takes no other option than --folder and the script"},
  };
  for (const auto& c : cases) {
    // The arguments joined by spaces label each failure, so a failing case can be told from the
    // others.
    const std::string label = c.args.join(' ').toStdString();
    const ProcessOutcome outcome = RunProcess(
        UPDATER_CLI_PATH, c.args, QString::fromStdString(folder.Path()), kRunLimitMs);
    EXPECT_EQ(outcome.status, 2) << label;
    EXPECT_TRUE(outcome.out.isEmpty()) << label << ": " << outcome.out.toStdString();
    // Comparing with a vector of one line also fails when a second line follows the problem.
    const std::vector<std::string> lines = SplitOutput(outcome.err);
    // The expected line is the problem between the "updater-cli: " prefix and the hint pointing to
    // --help.
    EXPECT_EQ(lines, std::vector<std::string>{"updater-cli: " + c.problem +
                                              " (try updater-cli --help)"})
        << label;
  }
}

}  // namespace
