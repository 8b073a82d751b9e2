/*
 * Tests the scan value's hex reading and writing, its bit order and its bit-level slicing, joining
 * and masking. Each test builds values through the Hex helper or ParseScanHex and checks the
 * result with ToHex, Bit or Bytes, so the tests also fix the bit order those functions share.
 */
#include "svfprep/scanvalue.h"

#include <gtest/gtest.h>

namespace {

// Returns the parsed value even when parsing failed, so a bad digit string shows up as a failed
// expectation here and not as a crash.
ScanValue Hex(std::string_view digits, size_t bits) {
  ParsedScanValue parsed = ParseScanHex(digits, bits);
  EXPECT_EQ(parsed.error, HexValueError::None) << digits << " over " << bits;
  return parsed.value;
}

struct HexCase {
  std::string_view digits;
  size_t bits;
  HexValueError error;
  std::string_view written;  // ToHex when accepted
};

TEST(ScanValueTest, ReadsSvfHexAndWritesTwoDigitsPerStartedByte) {
  const HexCase cases[] = {
      {"FE", 8, HexValueError::None, "FE"},
      {"fe", 8, HexValueError::None, "FE"},
      {"1", 32, HexValueError::None, "00000001"},    // minimal digits zero-extended
      {"0000000001", 8, HexValueError::None, "01"},  // surplus leading zeros
      {"7", 3, HexValueError::None, "07"},
      {"8", 3, HexValueError::PastLength, ""},  // bit 3 of a 3-bit value
      {"100", 8, HexValueError::PastLength, ""},
      {"1FF", 9, HexValueError::None, "01FF"},
      {"3FF", 9, HexValueError::PastLength, ""},
      {"", 4, HexValueError::None, "00"},
      {"", 0, HexValueError::None, ""},
      {"1", 0, HexValueError::PastLength, ""},
      {"G1", 8, HexValueError::NotHex, ""},
      {"1 2", 8, HexValueError::NotHex, ""},
      {"123456789ABCDEF0", 64, HexValueError::None, "123456789ABCDEF0"},
  };
  // Length and digits are checked only for accepted input; a rejected case's value is ignored. For
  // example, "7" over 3 bits writes "07" because a started byte always gets two digits.
  for (const HexCase& c : cases) {
    const ParsedScanValue parsed = ParseScanHex(c.digits, c.bits);
    EXPECT_EQ(parsed.error, c.error) << c.digits << " over " << c.bits;
    if (c.error == HexValueError::None) {
      EXPECT_EQ(parsed.value.Length(), c.bits);
      EXPECT_EQ(parsed.value.ToHex(), c.written) << c.digits;
    }
  }
}

// Bit 0 is the lowest bit of the last digit, and Bytes comes out lowest byte first.
TEST(ScanValueTest, BitZeroIsTheLastDigitsLowestBit) {
  const ScanValue value = Hex("8001", 16);
  EXPECT_TRUE(value.Bit(0));
  EXPECT_FALSE(value.Bit(1));
  EXPECT_TRUE(value.Bit(15));
  EXPECT_EQ(value.Bytes(), (std::vector<uint8_t>{0x01, 0x80}));
}

// Slice takes an offset and a length in bits. For example, Slice(3, 13) is 0xA5C3 shifted right by
// 3, which is 0x14B8.
TEST(ScanValueTest, SlicesAtAnyOffset) {
  const ScanValue value = Hex("F0F0A5C3", 32);
  EXPECT_EQ(value.Slice(0, 8).ToHex(), "C3");
  EXPECT_EQ(value.Slice(8, 16).ToHex(), "F0A5");
  EXPECT_EQ(value.Slice(4, 8).ToHex(), "5C");
  EXPECT_EQ(value.Slice(1, 7).ToHex(), "61");  // 1100001(1) >> 1
  EXPECT_EQ(value.Slice(3, 13).ToHex(), "14B8");
  EXPECT_EQ(value.Slice(28, 4).ToHex(), "0F");
  EXPECT_EQ(value.Slice(32, 0).Length(), 0U);
}

TEST(ScanValueTest, AppendAtOddOffsetsGivesBackTheSlicedValue) {
  const ScanValue value = Hex("1A3C96E1F00F7B", 53);
  for (size_t cut1 = 0; cut1 <= 53; cut1 += 5) {
    for (size_t cut2 = cut1; cut2 <= 53; cut2 += 7) {
      ScanValue joined = value.Slice(0, cut1);
      joined.Append(value.Slice(cut1, cut2 - cut1));
      joined.Append(value.Slice(cut2, 53 - cut2));
      EXPECT_EQ(joined, value) << cut1 << " " << cut2;
    }
  }
  // Append puts the new bits above the existing ones: 101 followed by six ones above it is 1 1111
  // 1101, which is 01FD.
  ScanValue low = Hex("5", 3);
  low.Append(ScanValue::Ones(6));
  EXPECT_EQ(low.ToHex(), "01FD");
  EXPECT_EQ(low.Length(), 9U);
}

TEST(ScanValueTest, OnesAndMasks) {
  EXPECT_EQ(ScanValue::Ones(12).ToHex(), "0FFF");
  EXPECT_TRUE(ScanValue::Ones(12).IsAllOnes());
  EXPECT_FALSE(Hex("7FF", 12).IsAllOnes());
  EXPECT_EQ(Hex("F0F", 12).And(Hex("3C3", 12)).ToHex(), "0303");
}

// Eleven bits need exactly two bytes. A high byte of 0x08 sets bit 11, which is past the length.
TEST(ScanValueTest, FromBytesRefusesWrongSizeAndBitsPastLength) {
  EXPECT_TRUE(ScanValue::FromBytes({0x01, 0x07}, 11));
  EXPECT_FALSE(ScanValue::FromBytes({0x01, 0x08}, 11));
  EXPECT_FALSE(ScanValue::FromBytes({0x01}, 11));
  EXPECT_FALSE(ScanValue::FromBytes({0x01, 0x00, 0x00}, 11));
}

}  // namespace
