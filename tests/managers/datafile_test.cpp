// The checks a data file passes before the command that writes it into the device sends
// anything: HEX lines, effect-file lines, and the loading that stops at the first problem.

#include "managers/datafile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hex/hex.h"
#include "managers/effectcheck.h"
#include "managers/hexcheck.h"
#include "support/temp_folder.h"

namespace {

using Lines = std::vector<std::string>;

// Each problem reported for a form that vendor tools write ends with this suffix, and the expected
// texts below append it to their description.
constexpr const char* kPrepare =
    ", as vendor tools write SVF; prepare the file with updater-svfprep";

// Blank lines pass. Positions count from 1, with the ":" as character 1, so the "a" after eight
// digits in ":02000000ab01AB" stands at 10. Digits must be 0-9 or A-F, and nothing may stand
// before the ":" or after the checksum.
TEST(HexLineProblem, PassesWhatTheDeviceWritesAsTheProgramReadsItAndNamesEveryOtherFault) {
  // Extended address records pass only with the value 0, because the program places data at 16-bit
  // offsets; a type 05 start address carries no data and passes.
  const std::string kWrongPlaces =
      ": the program places data at their 16-bit offsets only, so the data after it would land "
      "at the wrong addresses";
  // A record takes 11 characters plus two per data byte, so length 03 needs 1 + 2 * (1+2+1+3+1) =
  // 17 and length 02 needs 15. The checksum makes the bytes sum to zero modulo 256:
  // 02+00+00+00+01+02 = 05 calls for FB, not 3C.
  const struct {
    // Data may end at FFFF but not beyond it. Two bytes at FFFE or one byte at FFFF pass, while
    // four bytes at FFFE would put the last one at 10001.
    std::string line;
    std::optional<std::string> problem;
  } cases[] = {
      // Allowed.
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {":00000001FF", std::nullopt},
      {MakeHexRecord(kRecordData, 0x1234, "0102"), std::nullopt},
      {MakeHexRecord(kRecordData, 0xFFFE, "AABB"), std::nullopt},  // ends at FFFF
      {MakeHexRecord(0x02, 0x0000, "0000"), std::nullopt},         // extended, address 0
      {MakeHexRecord(0x04, 0x0000, "0000"), std::nullopt},
      {MakeHexRecord(0x05, 0x0000, "00001234"), std::nullopt},  // a start address: no data
      // Not a record the device and the program read alike.
      {"0200000001023B", "not a record: it does not begin with \":\""},
      {" :00000001FF", "not a record: it does not begin with \":\""},
      {":02000000ab01AB", "\"a\" at position 10 is not a hex digit (0-9, A-F)"},
      {":04400400GG1122334F", "\"G\" at position 10 is not a hex digit (0-9, A-F)"},
      {":00000001FF ", "a blank at position 12 is not a hex digit (0-9, A-F)"},
      {":0000", "too short for a record: 5 characters"},
      {":0300000001023B", "length 03 calls for 17 characters, the line has 15"},
      {":0200000001023BFF", "length 02 calls for 15 characters, the line has 17"},
      {":020000000102", "length 02 calls for 15 characters, the line has 13"},
      // Read alike, but wrong.
      {":0200000001023C", "checksum 3C, the record's bytes give FB"},
      {MakeHexRecord(kRecordData, 0xFFFE, "AABBCCDD"), "data from FFFE to 10001 reach past FFFF"},
      {MakeHexRecord(kRecordData, 0xFFFF, "AA"), std::nullopt},
      {MakeHexRecord(0x04, 0x0000, "0001"), "extended linear address 0001" + kWrongPlaces},
      {MakeHexRecord(0x02, 0x0000, "1000"), "extended segment address 1000" + kWrongPlaces},
      {MakeHexRecord(kRecordChecksum, 0x0000, "E000"),
       "a checksum record (type 0C), which the program sends itself after the file: the device "
       "would judge the area's sum here, before the rest is written"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexLineProblem(c.line), c.problem) << "\"" << c.line << "\"";
  }
}

// The second argument says whether the line continues a statement begun above it. A line passes
// only if it holds one statement the translation knows, ended by ";" with only blanks and a "//"
// comment after it; even an empty line does not pass. Each hex field that goes out must hold hex
// digits, and lower case is raised to upper case.
TEST(EffectLineProblem, PassesWhatCanBePlayedAndSaysWhatTheRestIs) {
  const struct {
    std::string line;
    bool continuing;
    std::optional<std::string> problem;
  } cases[] = {
      {"// comment", false, std::nullopt},
      {"TRST OFF;", false, std::nullopt},
      {"SIR 8 TDI (fe) TDO (01);", false, std::nullopt},  // lower-case digits are made upper case
      {"SDR 16 TDI (A5C3);", false, std::nullopt},        // sent as a data block
      {"SDR 8 TDI (FF);", false, std::nullopt},           // sent as a repeated byte
      // What goes out must be hex digits: the record, the repeated byte, the data block.
      {"SIR 16 TDI (GG11);", false,
       "\"SIR 16 TDI (GG11);\": what it sends would carry \"G\", which is not a hex digit"},
      {"SDR 8 TDI (GG);", false,
       "\"SDR 8 TDI (GG);\": what it sends would carry \"G\", which is not a hex digit"},
      {"SDR 16 TDI (GG11);", false,
       "\"SDR 16 TDI (GG11);\": what it sends would carry \"G\", which is not a hex digit"},
      {"SIR 16 TDI (FF FF);", false,
       "\"SIR 16 TDI (FF FF);\": what it sends would carry a blank, which is not a hex digit"},
      // Not translated.
      {"BOGUS;", false, "\"BOGUS;\""},
      {"", false, "\"\""},
      {"RUNTEST -1 TCK;", false, "\"RUNTEST -1 TCK;\""},
      {"TRST ON;", false, std::nullopt},
      // After the ";" blanks and a comment only: a statement there would go unsent.
      {"TRST ON;x", false, "\"TRST ON;x\""},
      {"SDR 8 TDI (FF); SIR 8 TDI (FF);", false, "\"SDR 8 TDI (FF); SIR 8 TDI (FF);\""},
      {"SDR 8 TDI (FF);  // filler", false, std::nullopt},
      // Forms vendor tools write.
      {"! Serial Vector Format", false,
       "\"! Serial Vector Format\": a \"!\" comment" + std::string(kPrepare)},
      {"HIR 0;", false, "\"HIR 0;\": a header or trailer statement (HIR)" + std::string(kPrepare)},
      {"tdr 0 ;", false, "\"tdr 0 ;\": a keyword in lower case" + std::string(kPrepare)},
      {"FREQUENCY 1E6 HZ;", false,
       "\"FREQUENCY 1E6 HZ;\": a FREQUENCY statement" + std::string(kPrepare)},
      {"RUNTEST 1.0E-3 SEC;", false,
       "\"RUNTEST 1.0E-3 SEC;\": a RUNTEST in seconds" + std::string(kPrepare)},
      {"RUNTEST IDLE 1000 TCK;", false,
       "\"RUNTEST IDLE 1000 TCK;\": a RUNTEST with a state or a longest time" +
           std::string(kPrepare)},
      {"RUNTEST 1000 TCK ENDSTATE IDLE;", false,
       "\"RUNTEST 1000 TCK ENDSTATE IDLE;\": a RUNTEST with a state or a longest time" +
           std::string(kPrepare)},
      {"sir 8 tdi (fe);", false,
       "\"sir 8 tdi (fe);\": a keyword in lower case" + std::string(kPrepare)},
      {"SDR 16 TDI (FFFF)", false,
       "\"SDR 16 TDI (FFFF)\": a statement written over several lines" + std::string(kPrepare)},
      {"  TDO (1234);", true,
       "\"  TDO (1234);\": the rest of a statement written over several lines" +
           std::string(kPrepare)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EffectLineProblem(c.line, c.continuing), c.problem) << "\"" << c.line << "\"";
  }
}

TEST(DataFileProblems, ListsEachBadLineInOrderUpToTheLimitAndFollowsStatementsOverLines) {
  const Lines hex = {":00000001FF", "", "hello", ":0200000001023C", ":0000"};
  EXPECT_EQ(DataFileProblems(DataFileKind::Hex, hex),
            (std::vector<LineProblem>{
                {3, "not a record: it does not begin with \":\""},
                {4, "checksum 3C, the record's bytes give FB"},
                {5, "too short for a record: 5 characters"},
            }));
  EXPECT_EQ(DataFileProblems(DataFileKind::Hex, hex, 1).size(), 1u);
  // After the end record: blank lines pass, a record does not, whatever its type.
  const std::string data = MakeHexRecord(kRecordData, 0x4000, "00");
  EXPECT_EQ(DataFileProblems(DataFileKind::Hex, {data, ":00000001FF", "", " \t", data, "x"}),
            (std::vector<LineProblem>{
                {5,
                 "a record after the end record of line 2: the program's sum stops there, while "
                 "the device would write it"},
                {6, "not a record: it does not begin with \":\""},
            }));
  // A second end record is itself a record after the first, so it is reported.
  EXPECT_EQ(DataFileProblems(DataFileKind::Hex, {":00000001FF", ":00000001FF"}).size(), 1u);
  EXPECT_TRUE(DataFileProblems(DataFileKind::Hex, {}).empty());

  // A scan wrapped over three lines, then a statement of its own again.
  const Lines effect = {"STATE RESET IDLE;", "SDR 16 TDI (FFFF)", "  TDO (1234)", "  MASK (FFFF);",
                        "ENDIR IDLE;"};
  const std::vector<LineProblem> problems = DataFileProblems(DataFileKind::Effect, effect);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].line, 2u);
  EXPECT_NE(problems[0].reason.find("a statement written over several lines"), std::string::npos);
  for (const LineProblem& rest : {problems[1], problems[2]}) {
    EXPECT_NE(rest.reason.find("the rest of a statement written over several lines"),
              std::string::npos)
        << rest.line;
  }
  EXPECT_EQ(problems[1].line, 3u);
  EXPECT_EQ(problems[2].line, 4u);
}

// A load gives the read outcome, the lines, and only the first problem.
TEST(LoadDataFile, GivesTheLinesOrWhyTheyCannotBeReadAndTheFirstProblem) {
  TempFolder folder;
  folder.Write("good.hex", {":00000001FF"});
  folder.Write("bad.hex", {"", "x", ":0000"});
  folder.Write("empty.svf", {});
  std::filesystem::create_directory(folder.Path() + "dir");
  // /proc/self/mem exists, but reading it from its start fails, so the link gives Unreadable
  // rather than Missing.
  std::filesystem::create_symlink("/proc/self/mem", folder.Path() + "failing");

  const DataFile good = LoadDataFile(folder.Path() + "good.hex", DataFileKind::Hex);
  EXPECT_EQ(good.read, TextFileRead::Read);
  EXPECT_EQ(good.lines, Lines{":00000001FF"});
  EXPECT_FALSE(good.problem);

  const DataFile bad = LoadDataFile(folder.Path() + "bad.hex", DataFileKind::Hex);
  EXPECT_EQ(bad.lines.size(), 3u);
  EXPECT_EQ(bad.problem, (LineProblem{2, "not a record: it does not begin with \":\""}));
  // The message puts the given path and the 1-based line number before the reason.
  EXPECT_EQ(HexFileProblemMessage("/opt/update/bad.hex", *bad.problem),
            "/opt/update/bad.hex line 2: not a record: it does not begin with \":\"");

  // An empty effect file reads fine: with no lines nothing is checked, although an empty line
  // inside a file would be a problem.
  const DataFile empty = LoadDataFile(folder.Path() + "empty.svf", DataFileKind::Effect);
  EXPECT_EQ(empty.read, TextFileRead::Read);
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_FALSE(empty.problem);

  EXPECT_EQ(LoadDataFile(folder.Path() + "none", DataFileKind::Hex).read, TextFileRead::Missing);
  // A directory is reported as Missing, like a name that does not exist.
  EXPECT_EQ(LoadDataFile(folder.Path() + "dir", DataFileKind::Effect).read, TextFileRead::Missing);
  EXPECT_EQ(LoadDataFile(folder.Path() + "failing", DataFileKind::Effect).read,
            TextFileRead::Unreadable);
}

// A name with a ".." leaves the data folder and is refused before anything is looked at; a name
// beginning with "/" is put behind the folder as it stands and stays in it.
TEST(LoadDataFile, RefusesANameThatLeavesTheDataFolder) {
  TempFolder folder;
  std::filesystem::create_directory(folder.Path() + "sub");
  folder.Write("sub/good.hex", {":00000001FF"});
  // good.hex also sits in the folder above sub, so a ".." name would reach a real file if it were
  // not refused first.
  folder.Write("good.hex", {":00000001FF"});
  const std::string sub = folder.Path() + "sub/";
  const std::string why =
      "\"..\" in the name leads out of the data folder, where the files a script names must be";
  // ".." as a whole part of the path, between "/" or "\" separators or standing alone, is refused
  // with Missing and the reason, even where the file it leads to exists.
  for (const char* name : {"../good.hex", "x/../../good.hex", "..", "x\\..\\good.hex"}) {
    const DataFile file = LoadDataFile(sub, name, DataFileKind::Hex);
    EXPECT_EQ(file.read, TextFileRead::Missing) << name;
    EXPECT_EQ(file.why, why) << name;
  }
  // "..good.hex" holds ".." only inside a name, so it passes, as do names with a leading "/" or
  // "./".
  for (const char* name : {"good.hex", "/good.hex", "./good.hex", "..good.hex"}) {
    EXPECT_FALSE(DataFileNameProblem(name)) << name;
  }
  EXPECT_EQ(LoadDataFile(sub, "/good.hex", DataFileKind::Hex).read, TextFileRead::Read);
}

}  // namespace
