// updater-cli --check: the real executable in a program folder of its own, with no device
// anywhere.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli_fixture.h"

namespace {

// Runs updater-cli's --check mode end to end: each test writes a script and its files into the
// fixture's program folder, starts the copied executable through Run without a port, and compares
// the exit status, the standard output lines and standard error. A clean check prints only kClean
// and ends with 0. Problems are printed one per line as file, line and message, followed by a
// count, and the status is 1. Options that belong only to a run are refused with status 2. No test
// here starts a simulated device.
constexpr const char* kClean = "No problems found";

TEST_F(CliTest, CheckFindsNothingInTheDemoBesideIt) {
  // The nine demo files come from EXAMPLES_DIR, and the name is appended straight to Path(), so
  // Path() must already end in a separator.
  for (const char* name : {"script.ini", "readid.ini", "boot.hex", "keyb0.hex", "keyb1.hex",
                           "keyb2.hex", "keyb3.hex", "prom1.svf", "prom2.svf"}) {
    std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/" + name, folder_.Path() + name);
  }
  // The three forms are: the default script beside the program, a named script, and a script given
  // before --check. So a clean demo passes whatever the argument order.
  for (const QStringList& args : {QStringList{"--check"}, QStringList{"--check", "readid.ini"},
                                  QStringList{"script.ini", "--check"}}) {
    const CliOutcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 0) << args.join(' ').toStdString();
    EXPECT_EQ(outcome.out, std::vector<std::string>{kClean});
    EXPECT_EQ(outcome.err, "");
  }
}

// A name that leaves the program folder is the line's problem; the file it names is not read,
// so none of its lines is shown. Without the refusal the check lists every line of the file
// as an effect-file line that cannot be played.
TEST_F(CliTest, CheckNeitherReadsNorQuotesAFileOutsideTheFolder) {
  // The path is quoted in the expected message exactly as written, joined to the folder path, so
  // the check shows the name unresolved.
  const std::string name = "../../../../../../../../../etc/passwd";
  folder_.Write("script.ini", {"P4 " + name});
  const CliOutcome outcome = Run({"--check"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            (std::vector<std::string>{
                folder_.Path() + "script.ini:1: " + folder_.Path() + name +
                    " File not found !!!: \"..\" in the name leads out of the data folder, where "
                    "the files a script names must be",
                "1 problem found"}));
}

// The same script run for real needs its port; checked, it opens none and answers at once.
TEST_F(CliTest, CheckOpensNoPort) {
  folder_.Write("script.ini", {"RS", "wait 10"});
  // The failed run shows this script really needs a port, so the check's clean pass cannot come
  // from the port being usable.
  const CliOutcome run = Run({}, Folder() + "no-such-port");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(LastErrorLine(run).starts_with("error: Error while opening ")) << run.err;

  const CliOutcome checked = Run({"--check"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, std::vector<std::string>{kClean});
  EXPECT_EQ(checked.err, "");
}

// A script with no command is no problem (it reads a device's identifiers) but is no update
// either: the check says so, and passes it.
TEST_F(CliTest, CheckWarnsOfAScriptWithoutCommands) {
  // Both an empty file and one holding only rem and blank lines count as commandless. The warning
  // names the script without a line number, comes before kClean and leaves the status at 0.
  for (const std::vector<std::string>& script :
       {std::vector<std::string>{}, std::vector<std::string>{"rem only this", "", "  rem"}}) {
    folder_.Write("script.ini", script);
    const CliOutcome checked = Run({"--check"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, (std::vector<std::string>{
                               Folder().toStdString() +
                                   "script.ini: warning: the script holds no command: a run calls "
                                   "and identifies the device and writes nothing",
                               kClean}));
  }
  // A single command after a rem is enough to remove the warning.
  folder_.Write("script.ini", {"rem one command", "RS"});
  EXPECT_EQ(Run({"--check"}).out, std::vector<std::string>{kClean});
}

TEST_F(CliTest, CheckListsEveryProblemAsFileLineTextAndTheCount) {
  folder_.Write("empty.hex", {});
  folder_.Write("bad.svf", {"TRST OFF;", "BOGUS;"});
  folder_.Write("broken.ini",
                {"rem x", "P0 empty.hex", "wait soon", "P4 bad.svf", "P4 gone.svf", "HELLO"});
  const CliOutcome outcome = Run({"--check", "broken.ini"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  const std::string folder = folder_.Path();
  EXPECT_EQ(outcome.out, (std::vector<std::string>{
                             folder + "empty.hex: Keyb File Empty !!!",
                             "broken.ini:3: Bad wait time in script : \"soon\"",
                             folder + "bad.svf:2: Error in Effect file line : 2: \"BOGUS;\"",
                             "broken.ini:5: " + folder + "gone.svf File not found !!!",
                             "broken.ini:6: Syntax Error in script file line : 6: \"HELLO\"",
                             "5 problems found",
                         }));
  EXPECT_EQ(outcome.err, "");

  // With a count of one, the summary uses the singular "problem".
  folder_.Write("one.ini", {"XX"});
  EXPECT_EQ(Run({"--check", "one.ini"}).out,
            (std::vector<std::string>{"one.ini:1: Syntax Error in script file line : 1: \"XX\"",
                                      "1 problem found"}));
}

// A vendor file has a problem on nearly every line: ten per file are listed, the rest counted.
TEST_F(CliTest, CheckListsTenProblemsPerFileAndCountsTheRest) {
  std::vector<std::string> vendor;
  for (int k = 1; k <= 25; ++k) vendor.push_back("! comment " + std::to_string(k));
  folder_.Write("vendor.svf", vendor);
  std::vector<std::string> script;
  for (int k = 1; k <= 12; ++k) script.push_back(k == 6 ? "P4 vendor.svf" : "NOPE");
  folder_.Write("many.ini", script);
  const CliOutcome outcome = Run({"--check", "many.ini"});
  EXPECT_EQ(outcome.status, 1);
  const std::string vendorPath = folder_.Path() + "vendor.svf";
  ASSERT_EQ(outcome.out.size(), 10u + 10u + 2u + 1u);
  const std::string prepare =
      ": a \"!\" comment, as vendor tools write SVF; prepare the file with updater-svfprep";
  EXPECT_EQ(outcome.out[4], "many.ini:5: Syntax Error in script file line : 5: \"NOPE\"");
  EXPECT_EQ(outcome.out[5],
            vendorPath + ":1: Error in Effect file line : 1: \"! comment 1\"" + prepare);
  EXPECT_EQ(outcome.out[14],
            vendorPath + ":10: Error in Effect file line : 10: \"! comment 10\"" + prepare);
  EXPECT_EQ(outcome.out[19], "many.ini:11: Syntax Error in script file line : 11: \"NOPE\"");
  EXPECT_EQ(outcome.out[20], vendorPath + ": 15 more problems not listed");
  EXPECT_EQ(outcome.out[21], "many.ini: 1 more problem not listed");
  EXPECT_EQ(outcome.out[22], "36 problems found");
}

TEST_F(CliTest, CheckOfAMissingScriptNamesIt) {
  // A named missing script is quoted relative on both sides, while the default one is quoted with
  // its full path.
  const CliOutcome named = Run({"--check", "nothing.ini"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out, (std::vector<std::string>{"nothing.ini: nothing.ini File not found !!!",
                                                 "1 problem found"}));
  const std::string beside = folder_.Path() + "script.ini";
  EXPECT_EQ(Run({"--check"}).out,
            (std::vector<std::string>{beside + ": " + beside + " File not found !!!",
                                      "1 problem found"}));
}

TEST_F(CliTest, CheckTakesNoOptionOfARun) {
  folder_.Write("script.ini", {"RS"});
  // Each of these run-only options, and a second script name, ends with status 2 and nothing on
  // standard output.
  for (const QStringList& args :
       {QStringList{"--check", "--port", "2"}, QStringList{"--slow", "--check"},
        QStringList{"--check", "--simulate"}, QStringList{"--check", "--auto"},
        QStringList{"--check", "--skip", "keyb"}, QStringList{"--check", "--read-id"},
        QStringList{"--check", "--timeout", "5"}, QStringList{"--check", "a.ini", "b.ini"}}) {
    const CliOutcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(outcome.out.empty()) << args.join(' ').toStdString();
    EXPECT_NE(outcome.err.find("updater-cli: "), std::string::npos) << outcome.err;
  }
}

}  // namespace
