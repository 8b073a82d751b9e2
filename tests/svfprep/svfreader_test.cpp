/*
 * Checks the SVF reader by reducing each reading to a compact picture of comments and statements
 * with their line ranges, and comparing that with the expected picture. The accepted cases cover
 * keyword case, blanks and line breaks inside values, both comment markers, CR LF, lone CR and a
 * byte-order mark. The refusal cases check the reported line and a part of the reason.
 */
#include "svfprep/svfreader.h"

#include <gtest/gtest.h>

namespace {

// A compact picture of what was read: "C3:text" for a comment on line 3, "S2-4:KEYWORD w (v)"
// for a statement from line 2 to line 4.
std::vector<std::string> Picture(const SvfReading& reading) {
  std::vector<std::string> picture;
  for (const SvfItem& item : reading.items) {
    if (item.kind == SvfItem::Kind::Comment) {
      picture.push_back("C" + std::to_string(item.line) + ":" + item.text);
      continue;
    }
    std::string text =
        "S" + std::to_string(item.line) + "-" + std::to_string(item.endLine) + ":" + item.text;
    for (const SvfToken& token : item.tokens) {
      // Values go back into parentheses so a value can be told apart from a word with the same
      // text.
      text += token.isValue ? " (" + token.text + ")" : " " + token.text;
    }
    picture.push_back(text);
  }
  return picture;
}

struct ReadCase {
  std::string name;
  std::string text;
  std::vector<std::string> picture;
};

// Keywords are upper-cased but value digits keep their case, as in fe and aB. Blanks and line
// breaks inside a value are removed. A comment inside a statement is listed before it, because the
// statement is complete only at its ;.
TEST(SvfReaderTest, ReadsStatementsAsSvfDefinesThem) {
  const ReadCase cases[] = {
      {"one statement", "SIR 8 TDI (FE);\n", {"S1-1:SIR 8 TDI (FE)"}},
      {"over several lines",
       "SDR 32 TDI (00000000)\n  TDO (0A1C\n 5035)\n\tMASK (0FFFFFFF) ;\n",
       {"S1-4:SDR 32 TDI (00000000) TDO (0A1C5035) MASK (0FFFFFFF)"}},
      {"any case", "sdr 8 tdi (fe) Tdo (aB);\n", {"S1-1:SDR 8 TDI (fe) TDO (aB)"}},
      {"tabs and blanks everywhere", "\tSIR\t8\tTDI\t( F E );", {"S1-1:SIR 8 TDI (FE)"}},
      {"no blanks at all", "SIR 8 TDI(FE)TDO(01);", {"S1-1:SIR 8 TDI (FE) TDO (01)"}},
      {"two statements on a line",
       "ENDIR IDLE;ENDDR IDLE;",
       {"S1-1:ENDIR IDLE", "S1-1:ENDDR IDLE"}},
      {"comments of both kinds", "! bang\n// slashes\n", {"C1: bang", "C2: slashes"}},
      {"comment after the ;", "STATE IDLE; ! done\n", {"S1-1:STATE IDLE", "C1: done"}},
      {"comment inside a statement comes first",
       "SDR 8 ! first part\n TDI (FF);\n",
       {"C1: first part", "S1-2:SDR 8 TDI (FF)"}},
      {"comment marker inside a word ends it", "STATE IDLE//x\n;", {"C1:x", "S1-2:STATE IDLE"}},
      {"CR LF", "STATE\r\nIDLE;\r\n! c\r\n", {"S1-2:STATE IDLE", "C3: c"}},
      {"byte-order mark", "\xEF\xBB\xBFSTATE IDLE;\n", {"S1-1:STATE IDLE"}},
      {"lone CR", "STATE\rIDLE;\r! c\r", {"S1-2:STATE IDLE", "C3: c"}},
      {"blank lines", "\n\n  \nSTATE IDLE;\n\n", {"S4-4:STATE IDLE"}},
      {"value over a line break", "SIR 8 TDI (F\r\nE);", {"S1-2:SIR 8 TDI (FE)"}},
      {"a slash alone is part of a word", "FREQUENCY 1/2;", {"S1-1:FREQUENCY 1/2"}},
  };
  for (const ReadCase& c : cases) {
    const SvfReading reading = ReadSvfText(c.text);
    EXPECT_FALSE(reading.refusal) << c.name << ": " << reading.refusal->reason;
    EXPECT_EQ(Picture(reading), c.picture) << c.name;
  }
}

struct RefusedCase {
  std::string text;
  int line;
  std::string reasonPart;
};

TEST(SvfReaderTest, RefusesWhatIsNotSvf) {
  const RefusedCase cases[] = {
      {"STATE IDLE;\nSIR 8\nTDI (FE)\n", 2, "not ended"},
      {"STATE IDLE;\n\nSIR 8 TDI (FE\n\n", 3, "not ended"},
      {"STATE IDLE;\n;", 2, "without a statement"},
      {"(FF) SIR 8;", 1, "outside a statement"},
      {"SIR 8 TDI (F(E));", 1, "inside a value"},
      {"STATE IDLE;\nSIR 8 TDI FE);", 2, "\")\""},
  };
  for (const RefusedCase& c : cases) {
    const SvfReading reading = ReadSvfText(c.text);
    ASSERT_TRUE(reading.refusal) << c.text;
    EXPECT_EQ(reading.refusal->line, c.line) << c.text;
    EXPECT_NE(reading.refusal->reason.find(c.reasonPart), std::string::npos)
        << c.text << " gave " << reading.refusal->reason;
  }
}

}  // namespace
