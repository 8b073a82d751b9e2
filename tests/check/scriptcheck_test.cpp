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

void PrintTo(const ScriptProblem& problem, std::ostream* out) {
  *out << problem.file << ":" << problem.line << ": " << problem.text;
}

namespace {

using Lines = std::vector<std::string>;

const std::string kEndOfFile = ":00000001FF";

Lines GoodHex(uint16_t offset) {
  return {MakeHexRecord(kRecordData, offset, "0102030405060708090A0B0C0D0E0F10"),
          MakeHexRecord(kRecordData, static_cast<uint16_t>(offset + 16), "FFEE"), kEndOfFile};
}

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
  void SetUp() override {
    folder_.Write("boot.hex", GoodHex(0x4000));
    folder_.Write("keyb.hex", GoodHex(0x0000));
    folder_.Write("prom.svf", kGoodEffect);
  }

  std::string Path(const std::string& name) const { return folder_.Path() + name; }

  std::vector<ScriptProblem> CheckLines(const Lines& script) {
    folder_.Write("script.ini", script);
    return CheckScript(folder_.Path(), Path("script.ini"));
  }

  TempFolder folder_;
};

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

struct BrokenCase;
void PrintTo(const BrokenCase& c, std::ostream* out);

struct BrokenCase {
  const char* name;
  Lines script;
  const char* file;  // written into the program folder before the check, when not null
  Lines fileLines;
  // The one problem expected; "%" in file and text stands for the program folder.
  const char* problemFile;
  int problemLine;
  const char* problemText;
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
  *out << c.name;
}

std::string Expand(std::string text, const std::string& folder) {
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    text.replace(at, 1, folder);
    at += folder.size();
  }
  return text;
}

const std::string kLongSdr = "SDR 64 TDI (0123456789ABCDEF) TDO (0123456789ABCDEF) MASK (FFFF";

const BrokenCase kBrokenCases[] = {
    {"LineNobodyTakes",
     {"RS", "XYZ"},
     nullptr,
     {},
     "%script.ini",
     2,
     "Syntax Error in script file line : 2"},
    {"LowerCaseCommand",
     {"rem x", "rs"},
     nullptr,
     {},
     "%script.ini",
     2,
     "Syntax Error in script file line : 2"},
    {"PromDigitOfNoComponent",
     {"P7 prom.svf"},
     nullptr,
     {},
     "%script.ini",
     1,
     "Syntax Error in script file line : 1"},
    {"BadWaitTime", {"wait 5s"}, nullptr, {}, "%script.ini", 1, "Bad wait time in script : \"5s\""},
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
    {"HexBlankLine",
     {"PB bad.hex"},
     "bad.hex",
     {GoodHex(0x4000)[0], "", kEndOfFile},
     "%bad.hex",
     2,
     "Not a HEX record: \"\""},
    {"HexWithoutColon",
     {"P0 bad.hex"},
     "bad.hex",
     {"0200000001023B", kEndOfFile},
     "%bad.hex",
     1,
     "Not a HEX record: \"0200000001023B\""},
    {"HexLowerCaseDigits",
     {"P0 bad.hex"},
     "bad.hex",
     {":02000000ab01AB", kEndOfFile},
     "%bad.hex",
     1,
     "Not a HEX record: \":02000000ab01AB\""},
    {"HexShorterThanAnnounced",
     {"P0 bad.hex"},
     "bad.hex",
     {":0300000001023B", kEndOfFile},
     "%bad.hex",
     1,
     "Not a HEX record: \":0300000001023B\""},
    {"HexLongerThanAnnounced",
     {"P0 bad.hex"},
     "bad.hex",
     {":0200000001023BFF", kEndOfFile},
     "%bad.hex",
     1,
     "Not a HEX record: \":0200000001023BFF\""},
    {"HexWithoutChecksum",
     {"P0 bad.hex"},
     "bad.hex",
     {":020000000102", kEndOfFile},
     "%bad.hex",
     1,
     "Not a HEX record: \":020000000102\""},
    {"HexWrongChecksum",
     {"P0 bad.hex"},
     "bad.hex",
     {":0200000001023C", kEndOfFile},
     "%bad.hex",
     1,
     "Wrong checksum in HEX record, FB expected: \":0200000001023C\""},
    {"HexDataPastTheImage",
     {"P0 bad.hex"},
     "bad.hex",
     {":02FFFF000102FD", kEndOfFile},
     "%bad.hex",
     1,
     "HEX data record reaches past FFFF: \":02FFFF000102FD\""},
    {"EffectLineInError",
     {"P4 bad.svf"},
     "bad.svf",
     {"TRST OFF;", "FREQUENCY 1E6 HZ;"},
     "%bad.svf",
     2,
     "Error in Effect file line : 2: \"FREQUENCY 1E6 HZ;\""},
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
     "Statement without its \";\" (a statement written over several lines is not read; prepare "
     "the file with updater-svfprep): \"STATE RESET IDLE\""},
    {"EffectSirWithoutSemicolon",
     {"P5 bad.svf"},
     "bad.svf",
     {"  SIR 8 TDI (FE)"},
     "%bad.svf",
     1,
     "Statement without its \";\" (a statement written over several lines is not read; prepare "
     "the file with updater-svfprep): \"  SIR 8 TDI (FE)\""},
};

class BrokenScriptTest : public ScriptCheckTest,
                         public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenScriptTest, GivesTheOneProblemWithItsFileAndLine) {
  const BrokenCase& c = GetParam();
  if (c.file != nullptr) folder_.Write(c.file, c.fileLines);
  const std::string folder = folder_.Path();
  EXPECT_EQ(CheckLines(c.script),
            (std::vector<ScriptProblem>{
                {Expand(c.problemFile, folder), c.problemLine, Expand(c.problemText, folder)}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenScriptTest, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptCheckTest, AMissingOrUnreadableScriptIsAProblemOfTheWholeScript) {
  const std::string missing = Path("none.ini");
  EXPECT_EQ(CheckScript(folder_.Path(), missing),
            (std::vector<ScriptProblem>{{missing, 0, missing + " File not found !!!"}}));
  std::filesystem::create_directory(Path("folder.ini"));
  EXPECT_EQ(CheckScript(folder_.Path(), Path("folder.ini")),
            (std::vector<ScriptProblem>{
                {Path("folder.ini"), 0, Path("folder.ini") + " File not found !!!"}}));
}

// A folder where a data file should be: the run cannot read it.
TEST_F(ScriptCheckTest, AFolderNamedAsADataFileIsNotFound) {
  std::filesystem::create_directory(Path("dir"));
  EXPECT_EQ(CheckLines({"PB dir", "P0 dir", "P4 dir"}),
            (std::vector<ScriptProblem>{{Path("script.ini"), 1, Path("dir File not found !!!")}}))
      << "a folder named three times is reported once";
  EXPECT_EQ(CheckLines({"P4 dir"}),
            (std::vector<ScriptProblem>{{Path("script.ini"), 1, Path("dir File not found !!!")}}));
}

TEST_F(ScriptCheckTest, AnEffectFileWithoutReadPermissionCannotBeRead) {
  // Opens, but no read of it succeeds: a file nobody can read, even root.
  std::filesystem::create_symlink("/proc/self/mem", Path("locked.svf"));
  EXPECT_EQ(CheckLines({"P4 locked.svf"}),
            (std::vector<ScriptProblem>{
                {Path("script.ini"), 1, Path("locked.svf File cannot be read !!!")}}));
  EXPECT_EQ(
      CheckLines({"P0 locked.svf"}),
      (std::vector<ScriptProblem>{{Path("script.ini"), 1, Path("locked.svf File not found !!!")}}));
}

// A run stops at the first of these; the check goes on and lists them all in script order,
// each file's own problems after the line that first names it, and each file once.
TEST_F(ScriptCheckTest, ListsEveryProblemInScriptOrderAndEachFileOnce) {
  folder_.Write("bad.hex", {":0200000001023C", "", kEndOfFile});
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
  const std::string script = Path("script.ini");
  EXPECT_EQ(
      problems,
      (std::vector<ScriptProblem>{
          {Path("bad.hex"), 1, "Wrong checksum in HEX record, FB expected: \":0200000001023C\""},
          {Path("bad.hex"), 2, "Not a HEX record: \"\""},
          {script, 4, "Bad wait time in script : \"\""},
          {Path("bad.svf"), 2,
           "Statement without its \";\" (a statement written over several lines is not "
           "read; prepare the file with updater-svfprep): \"SDR 16 TDI (FFFF)\""},
          {Path("bad.svf"), 3, "Error in Effect file line : 3: \"  TDO (1234);\""},
          {script, 7, "Syntax Error in script file line : 7"},
          {script, 8, Path("gone.svf File not found !!!")},
      }));
}

}  // namespace
