// Bytes that do not show in a quoted line: a UTF-8 byte-order mark in front of a file, which the
// reader drops, and every other byte that is not printable text, which a refusal names by its
// code and column.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hex/hex.h"
#include "managers/datafile.h"
#include "managers/text.h"
#include "managers/textfile.h"
#include "support/temp_folder.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kMark = "\xEF\xBB\xBF";

TEST(ByteOrderMark, IsDroppedAtTheStartOfTheTextOnly) {
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {kMark + "SYN\r\nFI\r\n", {"SYN", "FI"}},
      {kMark, {}},                                        // a file of the mark alone is empty
      {kMark + "\r\n", {""}},                             // the first line is empty, not the mark
      {kMark + kMark + "SYN", {kMark + "SYN"}},           // once only
      {"SYN\r\n" + kMark + "FI", {"SYN", kMark + "FI"}},  // not in front of a later line
      {"\xEF\xBBSYN", {"\xEF\xBBSYN"}},                   // two of its bytes are no mark
      {" " + kMark + "SYN", {" " + kMark + "SYN"}},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(SplitLines(cases[k].text), cases[k].lines) << "case " << k;
  }
}

// What a run, the check and the svfprep tool read: the same lines through the same reader.
TEST(ByteOrderMark, ADataFileWithOneLoadsAsWithout) {
  TempFolder folder;
  const std::string record = MakeHexRecord(kRecordData, 0x8000, "0011");
  folder.Write("marked.hex", {kMark + record, ":00000001FF"});
  const DataFile hex = LoadDataFile(folder.Path() + "marked.hex", DataFileKind::Hex);
  EXPECT_EQ(hex.read, TextFileRead::Read);
  EXPECT_EQ(hex.lines, (Lines{record, ":00000001FF"}));
  EXPECT_FALSE(hex.problem);

  folder.Write("marked.svf", {kMark + "STATE RESET IDLE;", "SIR 8 TDI (FE);"});
  const DataFile effect = LoadDataFile(folder.Path() + "marked.svf", DataFileKind::Effect);
  EXPECT_EQ(effect.lines.front(), "STATE RESET IDLE;");
  EXPECT_FALSE(effect.problem);
}

TEST(UnprintableByte, NamesTheFirstByteThatIsNoPrintableTextByCodeAndColumn) {
  const struct {
    std::string line;
    std::optional<std::string> named;
  } cases[] = {
      {"P0 keyb0.hex", std::nullopt},
      {"", std::nullopt},
      {" ~!\"\\", std::nullopt},
      {"a\tb", std::nullopt},  // a TAB reads as a blank
      {kMark + "SYN", "byte EF at column 1"},
      {"P0 keyb0.hex\xA0", "byte A0 at column 13"},  // a no-break space looks like a blank
      {"caf\xE9", "byte E9 at column 4"},
      {std::string("a\0b", 3), "byte 00 at column 2"},
      {"a\x1b[31m", "byte 1B at column 2"},
      {"ab\x7F", "byte 7F at column 3"},
      {"\x01", "byte 01 at column 1"},
      {"\xFF", "byte FF at column 1"},
      {"x\x80\x01", "byte 80 at column 2"},  // the first only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnprintableByte(c.line), c.named) << QuotedLine(c.line);
  }
}

// The script line is quoted as the script reads it, trimmed; the column is the file's.
TEST(RefusedScriptLine, QuotesTheTrimmedLineAndNamesItsByteAtTheColumnOfTheFile) {
  const struct {
    std::string fileLine;
    std::string detail;
  } cases[] = {
      {"D7", "\"D7\""},
      {"  D7\t", "\"D7\""},
      {kMark + "RS", "\"" + kMark + "RS\" holds byte EF at column 1"},
      {"P9 keyb0.hex\xA0", "\"P9 keyb0.hex\xA0\" holds byte A0 at column 13"},
      {"\t  P9 x\xA0y  ", "\"P9 x\xA0y\" holds byte A0 at column 8"},
      {"D7 \a\x1b[31mred", "\"D7 \\x07\\e[31mred\" holds byte 07 at column 4"},
      // Blanks and control characters at the ends are trimmed off: not what the line is read as.
      {"\x01\x02X", "\"X\""},
      // A byte past what the quote shows is named all the same.
      {std::string(70, 'x') + "\xA0",
       "\"" + std::string(60, 'x') + "...\" holds byte A0 at column 71"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefusedScriptLine(c.fileLine), c.detail) << QuotedLine(c.fileLine);
  }
}

// Refused lines of data files name the byte after the reason; lines that pass still pass.
TEST(DataFileProblems, ARefusedLineNamesItsUnprintableByte) {
  const std::string record = MakeHexRecord(kRecordData, 0x8000, "0011");
  std::string withA0 = record;
  withA0[9] = '\xA0';
  EXPECT_EQ(
      DataFileProblems(DataFileKind::Hex, {record, kMark + record, withA0, "\x01\x02 "}),
      (std::vector<LineProblem>{
          {2, "not a record: it does not begin with \":\"; the line holds byte EF at column 1"},
          {3,
           "\"\xA0\" at position 10 is not a hex digit (0-9, A-F); the line holds byte A0 "
           "at column 10"},
      }));
  EXPECT_EQ(DataFileProblems(DataFileKind::Effect,
                             {"// caf\xE9", "SIR 8 TDI (F\xA0);", "SIR 8 TDI (FE); // \xE9t\xE9"}),
            (std::vector<LineProblem>{
                {2,
                 "\"SIR 8 TDI (F\xA0);\": what it sends would carry \"\xA0\", which is not a "
                 "hex digit; the line holds byte A0 at column 13"},
            }));
}

// A name that reads right and is not found: the byte behind it is what the operator cannot see.
TEST(LoadDataFile, NamesTheUnprintableByteOfANameThatIsNotFound) {
  TempFolder folder;
  folder.Write("keyb0.hex", {":00000001FF"});
  folder.Write("caf\xE9.hex", {":00000001FF"});
  const DataFile spaced = LoadDataFile(folder.Path(), "keyb0.hex\xA0", DataFileKind::Hex);
  EXPECT_EQ(spaced.read, TextFileRead::Missing);
  EXPECT_EQ(spaced.why, "the name holds byte A0 at column 10");
  EXPECT_EQ(LoadDataFile(folder.Path(), "keyb9.hex", DataFileKind::Hex).why, "");
  EXPECT_EQ(LoadDataFile(folder.Path(), "caf\xE9.hex", DataFileKind::Hex).read,
            TextFileRead::Read);  // a name that is found is taken as it is
}

}  // namespace
