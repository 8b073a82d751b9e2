#include "managers/svf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kError(kTranslateError);
constexpr char kEscText[] = "\x1b";

// One effect-file line and what it must give. A null field is not checked.
struct TranslateCase {
  std::string line;
  std::string result;
  const char* tdi = nullptr;
  const char* tdo = nullptr;
  const char* mask = nullptr;
  int dataPending = -1;  // -1: not checked
};

TEST(TranslateLine, GivesTheRecordOrNothingOrErrorForEachLine) {
  const std::string zeros127(127, '0');
  const TranslateCase cases[] = {
      // Comments and statements passed over.
      {"// any text", ""},
      {"   \t// a comment indented with blanks", ""},
      {"TRST OFF;", ""},
      {"TRST", ""},
      {"", kError},
      {"   \t ", kError},
      {"! an SVF comment", kError},
      {"HDR 0;", kError},
      {"FREQUENCY 1E6 HZ;", kError},
      {"sir 8 tdi (fe);", kError},
      {"TDI (FE);", kError},  // the rest of a statement written over two lines
      // End states.
      {"ENDIR IDLE;", ":0100000601F8"},
      {"ENDIR IRPAUSE;", ":010000060DEC"},
      {"ENDIR RESET;", ":0100000600F9"},
      {"ENDIR DRPAUSE;", kError},
      {"ENDIR IDLE", kError},
      // After the ";" only blanks and a comment: a second statement there would be lost.
      {"ENDIR IDLE ; // to the pause", ":0100000601F8"},
      {"ENDIR IDLE ; anything", kError},
      {"SDR 8 TDI (FF); SIR 8 TDI (FF);", kError},
      {"TRST OFF; SIR 8 TDI (FF);", kError},
      {"ENDDR DRPAUSE;", ":0100000706F2"},
      {"ENDDR IDLE;", ":0100000701F7"},
      {"ENDDR IRPAUSE;", kError},
      // State paths.
      {"STATE RESET IDLE;", ":020000050001F8"},
      {"STATEIDLE;", ":0100000501F9"},
      {"STATE;", kError},  // no state to go to
      {"STATE IREXIT2 IRUPDATE;", ":020000050E0FDC"},
      {"STATE IDLE", kError},  // a statement without ";" is not passed over
      {"STATE IDLE FOO;", kError},
      // Clock runs.
      {"RUNTEST 1000 TCK;", ":04000004000003E80D"},
      {"RUNTEST 2147483647 TCK;", ":040000047FFFFFFF7C"},
      {"RUNTEST 2147483648 TCK;", kError},
      {"RUNTEST 1000 SEC;", kError},
      {"RUNTEST IDLE 1000 TCK;", kError},
      {"RUNTEST 1000TCK;", kError},
      {"RUNTEST -1 TCK;", kError},
      {"RUNTEST 1000 TCK", kError},
      // Instruction scans.
      {"SIR 8 TDI (FE);", ":01000862FE97"},
      {"SIR 8 TDI (fe);", ":01000862FE97"},
      {"SIR\t8\tTDI (FE);", ":01000862FE97"},
      {"SIRX 8 TDI (FE);", ":01000862FE97"},  // an unknown suffix is a whole scan
      {"SIR 16 TDI (12FE);", ":02001062FE127C", "FE12"},
      {"SIR 8 TDI (FE) TDO (01);", ":01000872FE87", "FE", "01", "", 0},
      {"SIR 8 TDO (01);", ":0000087286", "", "01"},
      {"SIR 512 TDI (FF);", ":01020062FF9C"},
      {"SIR 600 TDI (FF);", kError},
      {"SIR 8;", kError},
      {"SIR", kError},
      {"SIR 8 TDI (FE) FOO;", kError},
      {"SIR 8 TDI (FE", kError},
      // A value without its ")" is no value: the scan's check must not be dropped silently.
      {"SIR 8 TDI (FE) TDO (;", kError},
      {"SDR 16 TDI (A5C3) MASK );", kError},
      // Data scans.
      {"SDR 32 TDI (00000000) TDO (12345678) MASK (0FFFFFFF);", ":010020F300EC", "00000000",
       "78563412", "FFFFFF0F", 0},
      {"SDR 16 TDI (A5C3);", ":010010630686", "C3A568", "", "", 1},
      {"SDRS 16 TDI (A5C3);", ":0100102306C6"},
      {"SDRC 16 TDI (A5C3);", ":0100100306E6"},
      {"SDRE 16 TDI (A5C3);", ":0100104306A6"},
      {"SDR 40 TDI (0102030405);", ":010028630C68", "05040302010F", nullptr, nullptr, 1},
      {"SDR 16 TDI (1234) SMASK (00FF);", ":010010630686", "340034"},
      {"SDR 8 TDI (FF);", ":010008E3FF15", "FF", nullptr, nullptr, 0},
      {"SDR 8 TDI (FF)", kError},
      {"SIR 8 TDI (FE) TDO (01)", kError},
      // Where the format leaves a choice: odd digit counts get a leading "0".
      {"SIR 10 TDI (2CC);", ":02000A62CC02C4", "CC02"},
      {"SDR 12 TDI (ABC) TDO (123) MASK (FFF);", ":01000C73067A", "BC0AC6", "2301", "FF0F", 1},
      {"SDR 4 TDI (5);", ":010004630494", "0505", nullptr, nullptr, 1},
      {"SDR 4 TDI (0);", ":010004E30018", "00", nullptr, nullptr, 0},
      // A data scan must give TDI.
      {"SDR 8 TDO (01);", kError},
      {"SDR 8 TDI () TDO (01);", kError},
      // The longest scan's value: 128 digits, and a data block of 130 characters with its sum.
      {"SDR 512 TDI (" + zeros127 + "1);", ":010200638218"},
      {"SDR 512 TDI (" + zeros127 + "01);", kError},
      {"SIR 512 TDI (" + zeros127 + "0);", ":40020062" + zeros127 + "05C"},
      // A value holds no bit above the length, and no more digits than it needs.
      {"SIR 6 TDI (3F);", ":010006623F58"},
      {"SIR 6 TDI (7F);", kError},
      {"SIR 8 TDI (1FE);", kError},
      {"SDR 20 TDI (0ABCDF) TDO (012345);", ":010014730870"},  // two digits a byte, as tools write
      {"SDR 20 TDI (1ABCDF);", kError},
      {"SDR 20 TDI (00ABCDF);", kError},
      {"SIR 8 TDI (FE) TDO (101);", kError},
      {"SDR 4 TDI (5) MASK (1F);", kError},
      {"SDR 16 TDI (1234) SMASK (1FFFF);", kError},
      // Each value once; a scan of no bits; values that are compared must be digits.
      {"SIR 8 TDI (FE) TDI (01);", kError},
      {"SIR 8 TDI (FE) TDO (01) TDO (01);", kError},
      {"SDR 0 TDI (0);", kError},
      {"SIR 0;", kError},
      {"SIR 8 TDI (FE) TDO (0G);", kError},
  };
  for (const TranslateCase& c : cases) {
    SCOPED_TRACE("line: \"" + c.line.substr(0, 80) + "\"");
    SvfStatement statement;
    statement.Tdi = "stale";  // nothing passes from one statement to the next
    statement.DataPending = true;
    EXPECT_EQ(TranslateLine(c.line, statement), c.result);
    if (c.tdi) {
      EXPECT_EQ(statement.Tdi, c.tdi);
    }
    if (c.tdo) {
      EXPECT_EQ(statement.Tdo, c.tdo);
    }
    if (c.mask) {
      EXPECT_EQ(statement.Mask, c.mask);
    }
    if (c.dataPending >= 0) {
      EXPECT_EQ(statement.DataPending, c.dataPending == 1);
    }
  }
}

TEST(TranslateLine, SetsTheScanFieldsOfItsStatementOnly) {
  SvfStatement statement;
  ASSERT_EQ(TranslateLine("SDRE 24 TDI (ABCDEF) TDO (000001);", statement), ":01001853088C");
  EXPECT_EQ(statement.BitLength, 24);
  EXPECT_EQ(statement.RecordType, 0x53);
  EXPECT_EQ(statement.Tdi, "EFCDAB67");
  EXPECT_TRUE(statement.DataPending);

  ASSERT_EQ(TranslateLine("RUNTEST 1 TCK;", statement), ":0400000400000001F7");
  EXPECT_EQ(statement.BitLength, 0);
  EXPECT_EQ(statement.RecordType, 0);
  EXPECT_EQ(statement.Tdi, "");
  EXPECT_EQ(statement.Tdo, "");
  EXPECT_FALSE(statement.DataPending);
}

// The statement the replies below answer: 32 bits expected to read 12345678 under 0FFFFFFF.
SvfStatement MaskedScan() {
  SvfStatement statement;
  TranslateLine("SDR 32 TDI (00000000) TDO (12345678) MASK (0FFFFFFF);", statement);
  return statement;
}

TEST(CheckScanReply, ChecksTheSumThenComparesUnderTheMask) {
  struct Case {
    const char* what;
    std::string reply;
    bool sumGood;
    bool match;
  } cases[] = {
      {"right bits", std::string("7856341214") + kEscText + ".", true, true},
      {"masked-out bits differ", std::string("785634F2F4") + kEscText + ".", true, true},
      {"wrong bits", std::string("785634191B") + kEscText + ".", true, false},
      {"wrong bits, sum as ESC ESC", std::string("78563419") + kEscText + kEscText + kEscText + ".",
       true, false},
      {"damaged sum", std::string("7856341215") + kEscText + ".", false, false},
      {"damaged data", std::string("7856341314") + kEscText + ".", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SvfStatement statement = MaskedScan();
    const ScanCheck check = CheckScanReply(c.reply, statement);
    EXPECT_EQ(check.sumGood, c.sumGood);
    if (c.sumGood) {
      EXPECT_EQ(check.match, c.match);
    }
  }
}

TEST(CheckScanReply, AppliesTheMaskToTheExpectedBits) {
  SvfStatement statement = MaskedScan();
  CheckScanReply(std::string("7856341214") + kEscText + ".", statement);
  EXPECT_EQ(statement.Tdo, "78563402");
}

TEST(CheckScanReply, GivesTheBitsReadUnmasked) {
  SvfStatement statement = MaskedScan();
  const ScanCheck check = CheckScanReply(std::string("785634191B") + kEscText + ".", statement);
  ASSERT_TRUE(check.sumGood);
  EXPECT_FALSE(check.match);
  EXPECT_EQ(check.captured, "78563419");
}

// Values go in and come out in the device's byte order and are shown as the effect file writes
// them; bit 0 is the lowest bit of the last digit.
TEST(ScanMismatchDetail, ShowsTheValuesAsWrittenAndTheBitsThatDifferUnderTheMask) {
  const struct {
    const char* tdo;
    const char* mask;
    const char* captured;
    std::string detail;
  } cases[] = {
      {"01", "", "02", "TDO expected 01, read 02, no MASK: bits 0, 1 differ"},
      {"3412", "FF0F", "3532", "TDO expected 1234, read 3235, MASK 0FFF: bit 0 differs"},
      {"3412", "FF0F", "3422", "TDO expected 1234, read 2234, MASK 0FFF"},  // masked out only
      {"0101", "", "01", "TDO expected 0101, read 01, no MASK: 2 digits read for 4 expected"},
      {"00000000", "", "FFFFFFFF",
       "TDO expected 00000000, read FFFFFFFF, no MASK: 32 bits differ, "
       "from bit 0 to bit 31"},
      {"0000", "", "8001",
       "TDO expected 0000, read 0180, no MASK: bits 7, 8 differ"},  // the bytes come reversed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanMismatchDetail(c.tdo, c.mask, c.captured), c.detail)
        << c.tdo << " " << c.captured;
  }
}

TEST(CheckScanReply, DecodesEscapesAndNeverTheLastCharacter) {
  struct Case {
    const char* what;
    const char* tdo;  // expected bits, as written in the effect file
    std::string reply;
    bool sumGood;
  } cases[] = {
      {"ESC ESC is 1B, ESC 0 is 00", "1B00",
       std::string(kEscText) + "0" + kEscText + kEscText + kEscText + kEscText + kEscText + ".",
       true},
      {"ESC 7 is 7", "17", std::string("1") + kEscText + "717" + kEscText + ".", true},
      {"the last character is not data", "17", "17170", true},
      {"a reply without its ESC", "17", "1717.", true},
      {"a last ESC is not examined", "17", std::string("1717") + kEscText, true},
      {"nothing after ESC . is read", "17", std::string("1717") + kEscText + ".99.", true},
      {"nothing before ESC .", "17", std::string(kEscText) + ".", false},
      {"one digit before ESC .", "17", std::string("1") + kEscText + ".", false},
      {"a lone character", "17", ".", false},
      {"an empty reply", "17", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SvfStatement statement;
    ASSERT_NE(TranslateLine(std::string("SDR 16 TDI (00) TDO (") + c.tdo + ");", statement),
              kError);
    const ScanCheck check = CheckScanReply(c.reply, statement);
    EXPECT_EQ(check.sumGood, c.sumGood);
    if (c.sumGood) {
      EXPECT_TRUE(check.match);
    }
  }
}

TEST(ReverseBytes, ReversesTheDigitPairsKeepingEachPairInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"0123456789ABCDEF", "EFCDAB8967452301"},
      {"12FE", "FE12"},
      {"ABCDEF", "EFCDAB"},
      {"1234567890", "9078563412"},
      {"AB", "AB"},
      {"A", "A"},
      {"", ""},
  };
  for (const auto& [value, reversed] : cases) EXPECT_EQ(ReverseBytes(value), reversed) << value;
}

TEST(AndMask, AndsDigitByDigitOnlyWhenTheLengthsMatch) {
  struct Case {
    const char* mask;
    const char* target;
    const char* result;
  } cases[] = {
      {"0FF0", "1234", "0230"}, {"FFFF", "A5C3", "A5C3"},
      {"7777", "FFFF", "7777"}, {"FF", "a1", "01"},  // non-digits read as 0
      {"0FF", "1234", "1234"},                       // lengths differ: unchanged
      {"", "12", "12"},
  };
  for (const Case& c : cases) {
    std::string target = c.target;
    AndMask(c.mask, target);
    EXPECT_EQ(target, c.result) << c.mask << " & " << c.target;
  }
}

TEST(UniformDigit, TellsWhetherOneCharacterRepeats) {
  struct Case {
    const char* value;
    bool uniform;
    char digit;
  } cases[] = {
      {"FFFF", true, 'F'}, {"0", true, '0'}, {"FFFE", false, 0}, {"EFFF", false, 0}, {"", false, 0},
  };
  for (const Case& c : cases) {
    char digit = 0;
    EXPECT_EQ(UniformDigit(c.value, digit), c.uniform) << c.value;
    if (c.uniform) {
      EXPECT_EQ(digit, c.digit) << c.value;
    }
  }
}

TEST(AppendChecksum, AppendsThePlainSumOfTheBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"C3A5", "C3A568"},
      {"FFFF", "FFFFFE"},  // modulo 256
      {"0504030201", "05040302010F"},
      {"80", "8080"},
      {"", "00"},
  };
  for (const auto& [value, withSum] : cases) {
    std::string text = value;
    AppendChecksum(text);
    EXPECT_EQ(text, withSum) << value;
  }
}

}  // namespace
