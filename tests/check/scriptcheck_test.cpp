// The pre-flight check against a program folder of real files: a clean script, then one broken
// case per kind of problem, then several at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check/scriptcheck.h"
#include "hex/hex.h"
#include "managers/progboot.h"
#include "managers/progjtag.h"
#include "managers/progpsd.h"
#include "support/temp_folder.h"

#include <ostream>

// Lets a failed EXPECT_EQ on problem lists show each problem as file:line: text.
void PrintTo(const ScriptProblem& problem, std::ostream* out) {
  *out << problem.file << ":" << problem.line << ": " << problem.text;
}

namespace {

using Lines = std::vector<std::string>;

// The Intel HEX end record: no data bytes, address 0000, type 01, and checksum FF, which is the
// two's complement of the byte sum 01.
const std::string kEndOfFile = ":00000001FF";

// Blank lines and an extended address record of address 0 pass as well as data records.
Lines GoodHex(uint16_t offset) {
  // Two data records built by MakeHexRecord, with the second placed right after the first's 16
  // bytes. For example, offset 0x4000 fills 4000 to 400F and then 4010 to 4011. Between them sit a
  // blank line and an extended address record of 0, and the file ends with kEndOfFile.
  return {MakeHexRecord(kRecordData, offset, "0102030405060708090A0B0C0D0E0F10"), "",
          ":020000040000FA", MakeHexRecord(kRecordData, static_cast<uint16_t>(offset + 16), "FFEE"),
          kEndOfFile};
}

// One complete statement per line, each ending in ";", after a "//" comment line. The broken rows
// refuse exactly the forms left out here: blank lines, ENDIR DRPAUSE, vendor statements and
// statements split over lines.
const Lines kGoodEffect = {
    "// PROM",
    "TRST OFF;",
    "ENDIR IDLE;",
    "STATE RESET IDLE;",
    "SIR 8 TDI (FE) TDO (01);",
    "SDR 32 TDI (12345678) TDO (00000000) MASK (0FFFFFFF);",
    "RUNTEST 100 TCK;",
};

class ScriptCheckTest : public ::testing::Test {
 protected:
  // Every test starts with the three files the good script names, so a test only writes the script
  // and any file it breaks. A broken row's file of the same name replaces the good one.
  void SetUp() override {
    folder_.Write("boot.hex", GoodHex(0x4000));
    folder_.Write("keyb.hex", GoodHex(0x0000));
    folder_.Write("prom.svf", kGoodEffect);
  }

  // Names are appended straight to the folder path. Expected problem paths are built the same way,
  // so they must match what CheckScript reports character for character.
  std::string Path(const std::string& name) const { return folder_.Path() + name; }

  // Rewrites script.ini on each call, so one test can check several scripts in turn. Names inside
  // the script resolve against the folder passed first.
  std::vector<ScriptProblem> CheckLines(const Lines& script) {
    folder_.Write("script.ini", script);
    return CheckScript(folder_.Path(), Path("script.ini"));
  }

  TempFolder folder_;
};

// Leading blanks, repeated blanks, a blank between "P" and its digit, rem and remark lines, an
// empty line and wait all pass. The boot line carries a four-digit checksum text.
TEST_F(ScriptCheckTest, AScriptOfGoodFilesHasNoProblem) {
  EXPECT_EQ(CheckLines({"rem all of them",
                        "SYN",
                        "prompt go",
                        "  PB boot.hex 4A3C",
                        "",
                        "RS",
                        "D0",
                        "P0 keyb.hex",
                        "P3   keyb.hex",
                        "F1",
                        "V0 0105",
                        "T5 0102",
                        "P5 prom.svf",
                        "P 4 prom.svf",
                        "D4",
                        "F5",
                        "UV 0417",
                        "NP",
                        "wait 500",
                        "remark: done"}),
            std::vector<ScriptProblem>{});
}

// Files saved with a UTF-8 byte-order mark in front, as editors on Windows write them.
TEST_F(ScriptCheckTest, AByteOrderMarkInFrontOfAFileIsNoProblem) {
  // The UTF-8 byte-order mark, put in front of the first line of the HEX file, the effect file and
  // the script alike.
  const std::string mark = "\xEF\xBB\xBF";
  Lines hex = GoodHex(0x0000);
  hex.front().insert(0, mark);
  folder_.Write("keyb.hex", hex);
  Lines effect = kGoodEffect;
  effect.front().insert(0, mark);
  folder_.Write("prom.svf", effect);
  EXPECT_EQ(CheckLines({mark + "SYN", "P0 keyb.hex", "P4 prom.svf"}), std::vector<ScriptProblem>{});
}

struct BrokenCase;
void PrintTo(const BrokenCase& c, std::ostream* out);

// One row per kind of problem, each expecting exactly one reported problem.
struct BrokenCase {
  const char* name;
  Lines script;
  const char* file;  // written into the program folder before the check, when not null
  Lines fileLines;
  // The one problem expected; "%" in file and text stands for the program folder.
  const char* problemFile;
  // 0 when the problem belongs to the whole file rather than to one line, as for the empty-file
  // rows.
  int problemLine;
  const char* problemText;
};

// Only the row's name is printed, so a failing case reads by name instead of as a dump of its
// fields.
void PrintTo(const BrokenCase& c, std::ostream* out) {
  *out << c.name;
}

// Replaces every "%" with the folder. The search resumes after the inserted text, so a "%" inside
// the folder path itself is not expanded again. For example, "%gone.hex" with folder "/tmp/f/"
// gives "/tmp/f/gone.hex".
std::string Expand(std::string text, const std::string& folder) {
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    text.replace(at, 1, folder);
    at += folder.size();
  }
  return text;
}

// An SDR line longer than 60 characters. The row using it expects the quote cut after 60
// characters ("...MASK (F") with "..." added.
const std::string kLongSdr = "SDR 64 TDI (0123456789ABCDEF) TDO (0123456789ABCDEF) MASK (FFFF";

// Worked numbers behind the HEX rows: length 03 calls for 1 + 2 + 4 + 2 + 6 + 2 = 17 characters.
// The bytes 02 00 00 00 01 02 sum to 05, whose two's complement FB is the right checksum, not 3C.
// Two bytes at FFFF would end at 10000, one past the 64 KB image.
const BrokenCase kBrokenCases[] = {
    {"LineNobodyTakes",
     {"RS", "XYZ"},
     nullptr,
     {},
     "%script.ini",
     2,
     "Syntax Error in script file line : 2: \"XYZ\""},
    {"LowerCaseCommand",
     {"rem x", "rs"},
     nullptr,
     {},
     "%script.ini",
     2,
     "Syntax Error in script file line : 2: \"rs\""},
    {"PromDigitOfNoComponent",
     {"P7 prom.svf"},
     nullptr,
     {},
     "%script.ini",
     1,
     "Syntax Error in script file line : 1: \"P7 prom.svf\""},
    {"BadWaitTime", {"wait 5s"}, nullptr, {}, "%script.ini", 1, "Bad wait time in script : \"5s\""},
    // The quote shows the trimmed line; the byte's column is the file's.
    {"LineWithUnprintableByte",
     {"RS", "  D7\xA0"},
     nullptr,
     {},
     "%script.ini",
     2,
     "Syntax Error in script file line : 2: \"D7\xA0\" holds byte A0 at column 5"},
    {"HexByteOrderMarkNotInFront",
     {"P0 joined.hex"},
     "joined.hex",
     {"", "\xEF\xBB\xBF:00000001FF"},
     "%joined.hex",
     2,
     "not a record: it does not begin with \":\"; the line holds byte EF at column 1"},
    {"VersionWithoutComponent",
     {"V"},
     nullptr,
     {},
     "%script.ini",
     1,
     "Missing component in script line : \"V\""},
    {"VersionWithoutText",
     {"V4"},
     nullptr,
     {},
     "%script.ini",
     1,
     "Missing version in script line : \"V4\""},
    {"GeneralVersionWithoutText",
     {"UV"},
     nullptr,
     {},
     "%script.ini",
     1,
     "Missing version in script line : \"UV\""},
    // The boot line's message shows everything after "B", checksum text included, as a run's.
    {"MissingBootFile",
     {"PB gone.hex 1234"},
     nullptr,
     {},
     "%script.ini",
     1,
     "%gone.hex 1234 File not found !!!"},
    {"MissingKeyboardFile",
     {"P2 gone keyb.hex"},
     nullptr,
     {},
     "%script.ini",
     1,
     "%gone keyb.hex File not found !!!"},
    {"MissingEffectFile",
     {"P4 gone.svf"},
     nullptr,
     {},
     "%script.ini",
     1,
     "%gone.svf File not found !!!"},
    {"EffectFileNamelessLine", {"P5"}, nullptr, {}, "%script.ini", 1, "% File not found !!!"},
    {"EmptyBootFile", {"PB empty.hex"}, "empty.hex", {}, "%empty.hex", 0, "Boot File Empty !!!"},
    {"EmptyKeyboardFile",
     {"P1 empty.hex"},
     "empty.hex",
     {},
     "%empty.hex",
     0,
     "Keyb File Empty !!!"},
    {"EmptyEffectFile",
     {"P4 empty.svf"},
     "empty.svf",
     {},
     "%empty.svf",
     0,
     "Effect File Empty !!!"},
    {"HexBlanksBeforeTheColon",
     {"PB bad.hex"},
     "bad.hex",
     {GoodHex(0x4000)[0], " " + kEndOfFile},
     "%bad.hex",
     2,
     "not a record: it does not begin with \":\""},
    {"HexWithoutColon",
     {"P0 bad.hex"},
     "bad.hex",
     {"0200000001023B", kEndOfFile},
     "%bad.hex",
     1,
     "not a record: it does not begin with \":\""},
    {"HexLowerCaseDigits",
     {"P0 bad.hex"},
     "bad.hex",
     {":02000000ab01AB", kEndOfFile},
     "%bad.hex",
     1,
     "\"a\" at position 10 is not a hex digit (0-9, A-F)"},
    {"HexShorterThanAnnounced",
     {"P0 bad.hex"},
     "bad.hex",
     {":0300000001023B", kEndOfFile},
     "%bad.hex",
     1,
     "length 03 calls for 17 characters, the line has 15"},
    {"HexLongerThanAnnounced",
     {"P0 bad.hex"},
     "bad.hex",
     {":0200000001023BFF", kEndOfFile},
     "%bad.hex",
     1,
     "length 02 calls for 15 characters, the line has 17"},
    {"HexWithoutChecksum",
     {"P0 bad.hex"},
     "bad.hex",
     {":020000000102", kEndOfFile},
     "%bad.hex",
     1,
     "length 02 calls for 15 characters, the line has 13"},
    {"HexWrongChecksum",
     {"P0 bad.hex"},
     "bad.hex",
     {":0200000001023C", kEndOfFile},
     "%bad.hex",
     1,
     "checksum 3C, the record's bytes give FB"},
    {"HexDataPastTheImage",
     {"P0 bad.hex"},
     "bad.hex",
     {":02FFFF000102FD", kEndOfFile},
     "%bad.hex",
     1,
     "data from FFFF to 10000 reach past FFFF"},
    {"HexExtendedAddress",
     {"P3 bad.hex"},
     "bad.hex",
     {":020000040001F9", GoodHex(0x8000)[0], kEndOfFile},
     "%bad.hex",
     1,
     "extended linear address 0001: the program places data at their 16-bit offsets only, so "
     "the data after it would land at the wrong addresses"},
    {"EffectLineInError",
     {"P4 bad.svf"},
     "bad.svf",
     {"TRST OFF;", "ENDIR DRPAUSE;"},
     "%bad.svf",
     2,
     "Error in Effect file line : 2: \"ENDIR DRPAUSE;\""},
    {"EffectVendorLine",
     {"P4 bad.svf"},
     "bad.svf",
     {"TRST OFF;", "FREQUENCY 1E6 HZ;"},
     "%bad.svf",
     2,
     "Error in Effect file line : 2: \"FREQUENCY 1E6 HZ;\": a FREQUENCY statement, as vendor "
     "tools write SVF; prepare the file with updater-svfprep"},
    {"EffectValueNotHex",
     {"P5 bad.svf"},
     "bad.svf",
     {"SIR 8 TDI (G0);"},
     "%bad.svf",
     1,
     "Error in Effect file line : 1: \"SIR 8 TDI (G0);\": what it sends would carry \"G\", "
     "which is not a hex digit"},
    {"EffectBlankLine",
     {"P4 bad.svf"},
     "bad.svf",
     {"TRST OFF;", "", "RUNTEST 10 TCK;"},
     "%bad.svf",
     2,
     "Error in Effect file line : 2: \"\""},
    {"EffectLongLineShortened",
     {"P4 bad.svf"},
     "bad.svf",
     {kLongSdr + "FFFFFFFFFFFF) SMASK;"},
     "%bad.svf",
     1,
     "Error in Effect file line : 1: \"SDR 64 TDI (0123456789ABCDEF) TDO (0123456789ABCDEF) MASK "
     "(F...\""},
    {"EffectStateWithoutSemicolon",
     {"P5 bad.svf"},
     "bad.svf",
     {"STATE RESET IDLE"},
     "%bad.svf",
     1,
     "Error in Effect file line : 1: \"STATE RESET IDLE\": a statement written over several "
     "lines, as vendor tools write SVF; prepare the file with updater-svfprep"},
    {"EffectSirWithoutSemicolon",
     {"P5 bad.svf"},
     "bad.svf",
     {"  SIR 8 TDI (FE)"},
     "%bad.svf",
     1,
     "Error in Effect file line : 1: \"  SIR 8 TDI (FE)\": a statement written over several "
     "lines, as vendor tools write SVF; prepare the file with updater-svfprep"},
    // What a run refuses before it erases or programs anything, the check lists.
    {"BootChecksumNotFourDigits",
     {"PB boot.hex E000 extra words"},
     nullptr,
     {},
     "%script.ini",
     1,
     "Bad checksum in script : \"E000 extra words\": four hex digits (0-9, A-F) expected"},
    {"VersionNotFourCharacters",
     {"V0 999"},
     nullptr,
     {},
     "%script.ini",
     1,
     "Bad version in script line : \"V0\": \"999\" has 3 characters, the device takes 4"},
    {"HexRecordAfterEnd",
     {"P0 after.hex"},
     "after.hex",
     {":00000001FF", ":0100000011EE"},
     "%after.hex",
     2,
     "a record after the end record of line 1: the program's sum stops there, while the device "
     "would write it"},
    {"EffectSecondStatement",
     {"P5 bad.svf"},
     "bad.svf",
     {"SDR 8 TDI (FF); SIR 8 TDI (FF);"},
     "%bad.svf",
     1,
     "Error in Effect file line : 1: \"SDR 8 TDI (FF); SIR 8 TDI (FF);\""},
    // A name out of the data folder: the file is neither read nor quoted, only the line refused.
    {"NameOutOfDataFolder",
     {"P4 ../../../../../../../../etc/passwd"},
     nullptr,
     {},
     "%script.ini",
     1,
     "%../../../../../../../../etc/passwd File not found !!!: \"..\" in the name leads out of "
     "the data folder, where the files a script names must be"},
};

// Inherits ScriptCheckTest, so each case runs on top of the good files from SetUp.
class BrokenScriptTest : public ScriptCheckTest,
                         public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenScriptTest, GivesTheOneProblemWithItsFileAndLine) {
  const BrokenCase& c = GetParam();
  // A row with a file name but no lines writes an empty file, which is how the empty-file rows are
  // made.
  if (c.file != nullptr) folder_.Write(c.file, c.fileLines);
  const std::string folder = folder_.Path();
  // Both the path and the text are expanded, because messages such as "File not found" quote the
  // full path.
  EXPECT_EQ(CheckLines(c.script),
            (std::vector<ScriptProblem>{
                {Expand(c.problemFile, folder), c.problemLine, Expand(c.problemText, folder)}}));
}

// Row names become test names, so each must be unique and usable as a gtest identifier.
INSTANTIATE_TEST_SUITE_P(Kinds, BrokenScriptTest, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptCheckTest, AMissingOrUnreadableScriptIsAProblemOfTheWholeScript) {
  const std::string missing = Path("none.ini");
  EXPECT_EQ(CheckScript(folder_.Path(), missing),
            (std::vector<ScriptProblem>{{missing, 0, missing + " File not found !!!"}}));
  // A folder named like a script is reported the same way as a missing script, not as a read
  // failure.
  std::filesystem::create_directory(Path("folder.ini"));
  EXPECT_EQ(CheckScript(folder_.Path(), Path("folder.ini")),
            (std::vector<ScriptProblem>{
                {Path("folder.ini"), 0, Path("folder.ini") + " File not found !!!"}}));
}

// A folder where a data file should be: the run cannot read it.
TEST_F(ScriptCheckTest, AFolderNamedAsADataFileIsNotFound) {
  std::filesystem::create_directory(Path("dir"));
  // PB, P0 and P4 all name the same folder, yet the check reports only the first line that names
  // it.
  EXPECT_EQ(CheckLines({"PB dir", "P0 dir", "P4 dir"}),
            (std::vector<ScriptProblem>{{Path("script.ini"), 1, Path("dir File not found !!!")}}))
      << "a folder named three times is reported once";
  // Checked alone because the line above never reaches the effect reader: the folder is reported
  // as not found, unlike the unreadable file in the next test.
  EXPECT_EQ(CheckLines({"P4 dir"}),
            (std::vector<ScriptProblem>{{Path("script.ini"), 1, Path("dir File not found !!!")}}));
}

TEST_F(ScriptCheckTest, AnEffectFileWithoutReadPermissionCannotBeRead) {
  // Opens, but no read of it succeeds: a file nobody can read, even root.
  std::filesystem::create_symlink("/proc/self/mem", Path("locked.svf"));
  // The effect reader tells an unopenable file apart from one that opens but cannot be read.
  EXPECT_EQ(CheckLines({"P4 locked.svf"}),
            (std::vector<ScriptProblem>{
                {Path("script.ini"), 1, Path("locked.svf File cannot be read !!!")}}));
  // The same file named on a keyboard line is only "not found": the HEX reader makes no such
  // distinction.
  EXPECT_EQ(
      CheckLines({"P0 locked.svf"}),
      (std::vector<ScriptProblem>{{Path("script.ini"), 1, Path("locked.svf File not found !!!")}}));
}

// A run stops at the first of these; the check goes on and lists them all in script order,
// each file's own problems after the line that first names it, and each file once.
TEST_F(ScriptCheckTest, ListsEveryProblemInScriptOrderAndEachFileOnce) {
  folder_.Write("bad.hex", {":0200000001023C", "", "hello", kEndOfFile});
  folder_.Write("bad.svf", {"TRST OFF;", "SDR 16 TDI (FFFF)", "  TDO (1234);"});
  const auto problems = CheckLines({
      "rem a broken script",  // 1
      "SYN",                  // 2
      "P0 bad.hex",           // 3
      "wait",                 // 4
      "P4 bad.svf",           // 5
      "P1 bad.hex",           // 6: named again
      "Q",                    // 7
      "P4 gone.svf",          // 8
      "P5 gone.svf",          // 9: named again
      "P5 bad.svf",           // 10: named again
      "V5 0102",              // 11
  });
  // Expected problems on script lines carry this path, while a data file's own problems carry that
  // file's path.
  const std::string script = Path("script.ini");
  EXPECT_EQ(
      problems,
      (std::vector<ScriptProblem>{
          {Path("bad.hex"), 1, "checksum 3C, the record's bytes give FB"},
          {Path("bad.hex"), 3, "not a record: it does not begin with \":\""},
          {script, 4, "Bad wait time in script : \"\""},
          {Path("bad.svf"), 2,
           "Error in Effect file line : 2: \"SDR 16 TDI (FFFF)\": a statement written over "
           "several lines, as vendor tools write SVF; prepare the file with updater-svfprep"},
          {Path("bad.svf"), 3,
           "Error in Effect file line : 3: \"  TDO (1234);\": the rest of a statement written "
           "over several lines, as vendor tools write SVF; prepare the file with updater-svfprep"},
          {script, 7, "Syntax Error in script file line : 7: \"Q\""},
          {script, 8, Path("gone.svf File not found !!!")},
      }));
}

}  // namespace
