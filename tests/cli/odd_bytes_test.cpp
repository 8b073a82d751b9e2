// Files saved with a UTF-8 byte-order mark, and lines holding bytes that do not show, through
// every part of updater-cli that reads a script: the check and the outputs' clash with the files a
// run reads. (The run itself: the rows ScriptWithByteOrderMark, HexWithByteOrderMark and
// ScriptLineWithUnprintableByte of bad_input_test.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "hex/hex.h"

namespace {

const std::string kMark = "\xEF\xBB\xBF";

// Every file saved with the mark in front, as an editor on Windows saves UTF-8.
TEST_F(CliTest, CheckPassesFilesWithAByteOrderMark) {
  folder_.Write("keyb0.hex",
                {kMark + MakeHexRecord(kRecordData, 0x0000, "00112233"), ":00000001FF"});
  folder_.Write("prom1.svf", {kMark + "// PROM", "STATE RESET IDLE;", "SIR 8 TDI (FE);"});
  folder_.Write("script.ini", {kMark + "RS", "P0 keyb0.hex", "P4 prom1.svf"});
  const CliOutcome outcome = Run({"--check"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, std::vector<std::string>{"No problems found"});
}

// Only refused lines name their byte: a comment and a prompt with accented letters pass.
TEST_F(CliTest, CheckNamesTheByteOfARefusedLineThatDoesNotShow) {
  folder_.Write("script.ini", {"rem caf\xE9", "prompt d\xE9j\xE0", "RS", kMark + "RS", "  D7\xA0"});
  const CliOutcome outcome = Run({"--check"});
  EXPECT_EQ(outcome.status, 1);
  const std::string script = folder_.Path() + "script.ini";
  EXPECT_EQ(outcome.out,
            (std::vector<std::string>{
                script + ":4: Syntax Error in script file line : 4: \"" + kMark +
                    "RS\" holds byte EF at column 1",
                script + ":5: Syntax Error in script file line : 5: \"D7\xA0\" holds byte A0 at "
                         "column 5",
                "2 problems found"}));
}

// The first line of a script with the mark names a data file like any other line: an output
// over it is refused before the port is opened.
TEST_F(CliTest, AnOutputOverAFileNamedOnAMarkedFirstLineIsRefused) {
  folder_.Write("prom1.svf", {"STATE RESET IDLE;"});
  folder_.Write("script.ini", {kMark + "P4 prom1.svf"});
  const CliOutcome outcome = Run({"--trace", "prom1.svf"}, Folder() + "no-device");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_TRUE(LastErrorLine(outcome).starts_with("error: --trace prom1.svf is the data file"))
      << outcome.err;
  EXPECT_EQ(FileContents(folder_.Path() + "prom1.svf"), "STATE RESET IDLE;\r\n");
}

}  // namespace
