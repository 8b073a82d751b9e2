/*
 * Checks the scan replies and the record player of the simulated JTAG device. ScanReply turns
 * captured bytes into hex digits plus a one-byte sum, and every reply ends with kEscDot.
 * JtagPlayer takes parsed hex records one at a time against a JtagChain. Scan records move its TAP
 * state and shift the chain, and records that ask for TDO leave the captured bytes in Captured. A
 * record that announces a data block answers WantsData until PlayData gets a block whose digits
 * and sum check out.
 */
#include "sim/jtagplayer.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// Every reply ends in kEscDot, and when escaping is on a byte 0x1B goes out as kEscEsc and a byte
// 0x00 as kEscZero in place of its two hex digits.
const std::string kEscDot = "\x1B.";
const std::string kEscEsc = "\x1B\x1B";
const std::string kEscZero =
    "\x1B"
    "0";

// Goes through MakeHexRecord and ParseHexRecord, so each test record is in the form the parser
// reads.
HexRecord Record(uint8_t type, uint16_t offset, std::string_view dataDigits) {
  auto record = ParseHexRecord(MakeHexRecord(type, offset, dataDigits));
  EXPECT_TRUE(record.has_value());
  return *record;
}

TEST(ScanReplyTest, DigitsSumAndEscapes) {
  struct Case {
    std::string bytes;
    bool escape;
    std::string reply;
  };
  // The sum is the low byte of the total: 0x78+0x56+0x34+0x12 = 0x114 gives 14, and 0x01+0xFF =
  // 0x100 gives 00, which escaping turns into kEscZero like a data byte; empty input still sends a
  // zero sum.
  const Case cases[] = {
      {"\x78\x56\x34\x12", true, "7856341214" + kEscDot},
      {std::string("\x1B\x00\x10", 3), true, kEscEsc + kEscZero + "102B" + kEscDot},
      {std::string("\x1B\x00\x10", 3), false, "1B00102B" + kEscDot},
      {std::string("\x01\xFF", 2), true, "01FF" + kEscZero + kEscDot},  // the sum escaped too
      {"", true, kEscZero + kEscDot},
      {"", false, "00" + kEscDot},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanReply(c.bytes, c.escape), c.reply) << testing::PrintToString(c.bytes);
  }
  // With the third argument set, the same bytes give a sum one higher, 15 instead of 14.
  EXPECT_EQ(ScanReply("\x78\x56\x34\x12", false, true), "7856341215" + kEscDot);
}

TEST(JtagPlayerTest, RecordsItCannotCarryOutFail) {
  struct Case {
    const char* what;
    uint8_t type;
    uint16_t offset;
    std::string data;
  };
  const Case cases[] = {
      {"RUNTEST with three bytes", kRecordRunTest, 0, "0003E8"},
      {"STATE with an unknown code", kRecordState, 0, "0010"},
      {"ENDIR DRPAUSE", kRecordEndIr, 0, "06"},
      {"ENDDR IRPAUSE", kRecordEndDr, 0, "0D"},
      {"ENDIR without a state", kRecordEndIr, 0, ""},
      {"SIR marked repeat", 0xE2, 8, "FF"},
      {"SDR without data", 0x63, 8, ""},
      {"SDR announcing an odd block", 0x63, 16, "05"},
      {"SDR announcing no checksum", 0x63, 16, "00"},
      {"data record", kRecordData, 0, "00"},
      {"unknown type", 0x08, 0, "00"},
  };
  // A fresh chain and player per case, so no earlier record sets up the one under test.
  for (const Case& c : cases) {
    JtagChain chain;
    JtagPlayer player(chain);
    EXPECT_EQ(player.Play(Record(c.type, c.offset, c.data)), JtagPlayer::Result::Failed) << c.what;
  }
}

TEST(JtagPlayerTest, TapStateFollowsRecords) {
  JtagChain chain;
  JtagPlayer player(chain);
  struct Step {
    uint8_t type;
    uint16_t offset;
    std::string data;
    uint8_t state;
  };
  // One player runs all steps, so each state depends on those before: SIRS stays in IR pause until
  // SIRE, and once ENDDR is 06 a whole SDR ends in DR pause; the later ENDIR 0D leaves the state
  // alone until an IR scan ends.
  const Step steps[] = {
      {kRecordState, 0, "0001", TapIdle},
      {kRecordState, 0, "0E0F", 0x0F},
      {kRecordRunTest, 0, "000003E8", TapIdle},
      {0x22, 16, "0101", TapIrPause},  // SIRS: begins, does not end
      {0x42, 16, "", TapIdle},         // SIRE: ends in the ENDIR state, IDLE by default
      {kRecordEndDr, 0, "06", TapIdle},
      {0xE3, 64, "00", TapDrPause},  // a whole SDR ends in the ENDDR state
      {kRecordEndIr, 0, "0D", TapDrPause},
      {0x62, 16, "FFFF", TapIrPause},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(player.Play(Record(step.type, step.offset, step.data)), JtagPlayer::Result::Done);
    EXPECT_EQ(player.State(), step.state) << MakeHexRecord(step.type, step.offset, step.data);
  }
  // The last SIR shifted FFFF through both 8-bit instruction registers, so PROM 1 holds bypass.
  EXPECT_EQ(chain.Instruction(0), JtagChain::kBypass);
  // STATE RESET resets the chain: IDCODE again.
  ASSERT_EQ(player.Play(Record(kRecordState, 0, "00")), JtagPlayer::Result::Done);
  EXPECT_EQ(chain.Instruction(0), JtagChain::kIdcode);
}

TEST(JtagPlayerTest, ReadBackGivesCapturedBytesLowFirst) {
  JtagChain chain;
  JtagPlayer player(chain);
  // SIR 16 with TDO: both PROMs capture 0x01.
  ASSERT_EQ(player.Play(Record(0x72, 16, "FEFE")), JtagPlayer::Result::Done);
  EXPECT_TRUE(player.ReadBack());
  EXPECT_EQ(player.Captured(), std::string("\x01\x01", 2));
  // SDR 64 repeat 00 with TDO: the IDCODEs, PROM 1 first, low byte first.
  ASSERT_EQ(player.Play(Record(0xF3, 64, "00")), JtagPlayer::Result::Done);
  std::string ids;
  // Builds the 64-bit chain IDCODE as bytes, lowest first, the order Captured gives.
  for (int i = 0; i < 8; ++i) ids += static_cast<char>(JtagChain::ChainIdCode() >> (8 * i));
  EXPECT_EQ(player.Captured(), ids);
  // A scan without TDO reads nothing back.
  ASSERT_EQ(player.Play(Record(0x62, 16, "FEFE")), JtagPlayer::Result::Done);
  EXPECT_FALSE(player.ReadBack());
  EXPECT_TRUE(player.Captured().empty());
  // A scan of 9 bits gives two bytes, the unused high bits 0: PROM 1's capture 0x01, then the
  // first bit of PROM 2's.
  ASSERT_EQ(player.Play(Record(0x72, 9, "FFFF")), JtagPlayer::Result::Done);
  EXPECT_EQ(player.Captured(), std::string("\x01\x01", 2));
}

TEST(JtagPlayerTest, DataBlockIsCheckedThenScanned) {
  JtagChain chain;
  JtagPlayer player(chain);
  ASSERT_EQ(player.Play(Record(0x62, 16, "0101")), JtagPlayer::Result::Done);  // user registers
  // The record's 12 is the block length in digits, 18: sixteen digits for the 64 bits and two for
  // the sum.
  ASSERT_EQ(player.Play(Record(0x63, 64, "12")), JtagPlayer::Result::WantsData);
  EXPECT_EQ(player.DataLength(), 18u);
  // Bytes 01 to 08 sum to 0x24, so FF is refused, as are an odd digit count and a non-hex digit; a
  // refused block leaves the player still waiting, so the right block can follow.
  EXPECT_EQ(player.PlayData("0102030405060708FF"), JtagPlayer::Result::DamagedData);  // sum 24
  EXPECT_EQ(player.PlayData("01020304050607082"), JtagPlayer::Result::DamagedData);   // odd
  EXPECT_EQ(player.PlayData("01020304050607082x"), JtagPlayer::Result::DamagedData);
  ASSERT_EQ(player.PlayData("010203040506070824"), JtagPlayer::Result::Done);
  // Reading the user registers back with TDO shows the block went into the scan in its byte order.
  ASSERT_EQ(player.Play(Record(0xF3, 64, "00")), JtagPlayer::Result::Done);
  EXPECT_EQ(player.Captured(), "\x01\x02\x03\x04\x05\x06\x07\x08");
}

}  // namespace
}  // namespace sim
