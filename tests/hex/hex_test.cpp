/*
 * Tests the hex helpers one group at a time: the digit and number conversions, the strict decoding
 * of digit pairs, two record parsers, the record builder and the checksum of a loaded image. The
 * strict parser rejects any malformed line and also reports whether the checksum is right. The
 * lenient parser splits out the fields without checking the checksum, and reads bad digits as 0.
 * The image-sum cases show how records fill a 16-bit address range whose unloaded bytes count as
 * FF.
 */
#include "hex/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the low bits count: HexDigit(16) gives '0' and WordToHex(0x12345) keeps "2345". Lower-case
// and other non-digits read as 0, so "ab12" gives 0x0012. Missing digits are zeros, so "1" gives
// 0x1000.
TEST(HexDigits, ConvertBothWays) {
  EXPECT_EQ(HexDigit(10), 'A');
  EXPECT_EQ(HexDigit(16), '0');
  EXPECT_EQ(HexDigit(31), 'F');
  EXPECT_EQ(HexValue('F'), 15);
  EXPECT_EQ(HexValue('9'), 9);
  for (char c : {'a', 'f', 'G', ' ', '\0', '\xFF'}) EXPECT_EQ(HexValue(c), 0) << int(c);
  EXPECT_EQ(ByteToHex(0x1AB), "AB");
  EXPECT_EQ(WordToHex(0x12345), "2345");
  EXPECT_EQ(WordToHex(0x0A), "000A");
  EXPECT_EQ(LongToHex(0x12), "00000012");
  EXPECT_EQ(LongToHex(0xFEDCBA98), "FEDCBA98");
  EXPECT_EQ(HexToWord("12AB34"), 0x12AB);
  EXPECT_EQ(HexToWord("ab12"), 0x0012);
  EXPECT_EQ(HexToWord("1"), 0x1000);  // never reads past the text
}

// The strict reading of digit pairs the device's receiver and the checks use: upper-case digits
// only, whole pairs only.
TEST(DecodeHexPairs, AcceptsOnlyWholePairsOfUpperCaseDigits) {
  EXPECT_EQ(DecodeHexPairs("00FF1B"), std::string("\x00\xFF\x1B", 3));
  EXPECT_EQ(DecodeHexPairs("FE12"), std::string("\xFE\x12"));
  EXPECT_EQ(DecodeHexPairs(""), std::string());
  // Odd lengths, lower case and blanks on either side are all refused.
  for (const char* refused : {"0", "FE1", "ff", "fe12", "0G", "FG", "1 ", " 1"}) {
    EXPECT_FALSE(DecodeHexPairs(refused)) << refused;
  }
  EXPECT_TRUE(IsHexDigit('0') && IsHexDigit('9') && IsHexDigit('A') && IsHexDigit('F'));
  for (char c : {'a', 'f', 'G', '/', ':', '@', ' ', '\0'}) EXPECT_FALSE(IsHexDigit(c)) << int(c);
}

TEST(ParseStrictRecord, TakesOnlyWholeRecordsAndJudgesTheirChecksum) {
  // The checksum completes the byte sum: 02+00+00+0C+12+34 = 0x54, and 0x100-0x54 = 0xAC. AD is
  // one off, so that record parses but is marked damaged.
  const auto good = ParseStrictRecord(":0200000C1234AC");
  ASSERT_TRUE(good);
  EXPECT_TRUE(good->checksumGood);
  EXPECT_EQ(good->record.type, kRecordChecksum);
  EXPECT_EQ(good->record.data, "\x12\x34");
  const auto damaged = ParseStrictRecord(":0200000C1234AD");
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(damaged->checksumGood);
  EXPECT_TRUE(ParseStrictRecord(":00000001FF"));
  // Refused: no colon, a lower-case type, a cut checksum, data shorter or longer than RECLEN
  // promises, and a leading blank.
  for (const char* refused : {"", ":", "0200000C1234AC", ":0200000c1234AC", ":0200000C1234A",
                              ":0200000C12AC", ":0200000C123456AC", ":0000000", " :00000001FF"}) {
    EXPECT_FALSE(ParseStrictRecord(refused)) << refused;
  }
}

TEST(ParseHexRecord, SplitsFieldsWithoutCheckingTheChecksum) {
  const auto record = ParseHexRecord(":03123400A1B2C3FF");  // CHKSUM wrong: not looked at
  ASSERT_TRUE(record);
  EXPECT_EQ(record->type, 0x00);
  EXPECT_EQ(record->length, 3);
  EXPECT_EQ(record->offset, 0x1234);
  EXPECT_EQ(record->data, std::string("\xA1\xB2\xC3"));

  // Data "1f" gives 0x10 because 'f' reads as 0.
  const auto lower = ParseHexRecord(":0100000a1f");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->type, 0x00);  // "a" reads as 0
  EXPECT_EQ(lower->data, std::string("\x10", 1));
}

TEST(ParseHexRecord, RejectsLinesTooShortForTheirFields) {
  EXPECT_FALSE(ParseHexRecord(":0200"));
  EXPECT_FALSE(ParseHexRecord(":02000000AB"));  // promises two bytes, has one
  EXPECT_TRUE(ParseHexRecord(":00000001"));      // no data, no checksum: the fields are there
}

TEST(MakeHexRecord, BuildsRecordsAndChecksums) {
  struct Case {
    uint8_t type;
    uint16_t offset;
    const char* data;
    const char* record;
  } cases[] = {
      {0x0C, 0x0000, "1234", ":0200000C1234AC"},
      {0x0C, 0x0000, "", ":0000000CF4"},
      {0x0C, 0x0000, "E000", ":0200000CE00012"},
      {0x06, 0x0000, "01", ":0100000601F8"},
      {0x62, 0x0008, "FE", ":01000862FE97"},
      {0x00, 0x0000, "fe", ":01000000feFF"},  // sent as written, counted as 0
      {0x0C, 0x0000, "123", ":0100000C123E1"},  // whole pairs only; the lone digit is not summed
  };
  // For the empty record: 0x100-0x0C = 0xF4. For "123": RECLEN 01, sum 01+0C+12 = 0x1F, checksum
  // E1, and the lone '3' is written in front of it.
  for (const Case& c : cases) {
    EXPECT_EQ(MakeHexRecord(c.type, c.offset, c.data), c.record) << c.data;
  }
}

TEST(HexImageSum, SumsTheLoadedImage) {
  const std::vector<std::string> none;
  // Each unloaded byte counts 0xFF, and the sum keeps 16 bits: 0x2000 bytes give 0x1FE000, which
  // keeps 0xE000. A first address past the last gives 0.
  EXPECT_EQ(HexImageSum(none, 0x4000, 0x5FFF), 0xE000);
  EXPECT_EQ(HexImageSum(none, 0x8000, 0xFFFF), 0x8000);
  EXPECT_EQ(HexImageSum(none, 0x5000, 0x4FFF), 0);

  struct Case {
    const char* name;
    std::vector<std::string> lines;
    uint16_t first, last, sum;
  } cases[] = {
      {"data at its offset", {":02400000010203"}, 0x4000, 0x4001, 0x0003},
      {"later records overwrite", {":014000000100", ":014000000500"}, 0x4000, 0x4000, 0x05},
      {"extended address ignored",
       {":020000040001F9", ":01400000AA00"}, 0x4000, 0x4000, 0xAA},
      {"end record stops loading", {":014000000100", ":00000001FF", ":014000000500"},
       0x4000, 0x4000, 0x01},
      {"blank before colon skipped", {" :01400000AA00", "junk", ""}, 0x4000, 0x4000, 0xFF},
      {"short record skipped", {":0240000001"}, 0x4000, 0x4001, 0x1FE},
      {"bytes past FFFF dropped", {":02FFFF00AABB00"}, 0xFFFF, 0xFFFF, 0xAA},
      {"bytes past FFFF do not wrap", {":02FFFF00AABB00"}, 0x0000, 0x0000, 0xFF},
      {"wrong checksum loaded", {":01400000AA77"}, 0x4000, 0x4000, 0xAA},
  };
  // In the short record nothing loads, so 0x1FE is two FF bytes. A byte past FFFF never lands at
  // 0000.
  for (const Case& c : cases) {
    EXPECT_EQ(HexImageSum(c.lines, c.first, c.last), c.sum) << c.name;
  }
}

}  // namespace
