#include "sim/jtagchain.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

Bits ValueBits(uint64_t value, int count) {
  Bits bits(count);
  for (int i = 0; i < count; ++i) bits[i] = (value >> i) & 1;
  return bits;
}

uint64_t BitsValue(const Bits& bits) {
  uint64_t value = 0;
  for (size_t i = 0; i < bits.size() && i < 64; ++i) value |= uint64_t{bits[i]} << i;
  return value;
}

// Loads both instruction registers: PROM 1 takes the low byte.
void Select(JtagChain& chain, uint8_t prom1, uint8_t prom2) {
  chain.ScanIr(ValueBits(uint64_t{prom2} << 8 | prom1, 16), true, true);
}

TEST(JtagChainTest, ResetChainShowsBothIdcodesProm1First) {
  JtagChain chain;
  Select(chain, 0x01, 0x01);
  chain.Reset();
  EXPECT_EQ(chain.Instruction(0), JtagChain::kIdcode);
  EXPECT_EQ(chain.Instruction(1), JtagChain::kIdcode);
  const Bits out = chain.ScanDr(Bits(64, false), true, true);
  EXPECT_EQ(BitsValue(out), uint64_t{JtagChain::kIdCodes[1]} << 32 | JtagChain::kIdCodes[0]);
  EXPECT_EQ(BitsValue(out), JtagChain::ChainIdCode());
  // Each capture loads the IDCODEs again, whatever the previous scan shifted in.
  EXPECT_EQ(BitsValue(chain.ScanDr(Bits(64, true), true, true)), JtagChain::ChainIdCode());
  // Without a capture the bits shifted in before come out.
  EXPECT_EQ(BitsValue(chain.ScanDr(Bits(64, false), false, true)), ~uint64_t{0});
  EXPECT_EQ(JtagChain::kIdCodes[0] & 1, 1u);  // an IDCODE always ends in a 1 bit
}

TEST(JtagChainTest, InstructionScanCapturesPatternAndLatchesOpcodes) {
  JtagChain chain;
  const Bits out = chain.ScanIr(ValueBits(0xFF01, 16), true, true);
  EXPECT_EQ(BitsValue(out), 0x0101u);  // 0x01 from each PROM
  EXPECT_EQ(chain.Instruction(0), 0x01);
  EXPECT_EQ(chain.Instruction(1), JtagChain::kBypass);
  // Without capture the register shifts what is in it: the opcodes just loaded come out.
  const Bits again = chain.ScanIr(ValueBits(0xFEFE, 16), false, false);
  EXPECT_EQ(BitsValue(again), 0xFF01u);
  EXPECT_EQ(chain.Instruction(0), 0x01);  // no update: still the old opcodes
}

TEST(JtagChainTest, DataPathLengthFollowsInstructions) {
  struct Case {
    uint8_t prom1;
    uint8_t prom2;
    int length;  // bits between TDI and TDO
  };
  const Case cases[] = {
      {JtagChain::kBypass, JtagChain::kBypass, 2},
      {JtagChain::kIdcode, JtagChain::kBypass, 33},
      {JtagChain::kBypass, 0x01, 33},
      {0x01, 0x01, 64},
  };
  for (const Case& c : cases) {
    JtagChain chain;
    Select(chain, c.prom1, c.prom2);
    chain.ScanDr(Bits(200, false), true, true);  // clear the user registers
    // A single 1 bit shifted in comes out after exactly `length` clocks.
    Bits in(200, false);
    in[0] = true;
    const Bits out = chain.ScanDr(in, true, true);
    int firstOne = -1;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] && firstOne < 0) firstOne = static_cast<int>(i);
    }
    // IDCODE captures its own ones; skip them by looking past the register.
    if (c.prom1 == JtagChain::kIdcode) {
      for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], (JtagChain::kIdCodes[0] >> i) & 1);
      firstOne = -1;
      for (size_t i = 32; i < out.size(); ++i) {
        if (out[i] && firstOne < 0) firstOne = static_cast<int>(i);
      }
    }
    EXPECT_EQ(firstOne, c.length) << int{c.prom1} << "/" << int{c.prom2};
  }
}

TEST(JtagChainTest, UserRegisterShowsWhatThePreviousScanPutThere) {
  JtagChain chain;
  Select(chain, 0x01, 0x01);
  const uint64_t first = 0x0123456789ABCDEF;
  const uint64_t second = 0xFEDCBA9876543210;
  chain.ScanDr(ValueBits(first, 64), true, true);
  EXPECT_EQ(BitsValue(chain.ScanDr(ValueBits(second, 64), true, true)), first);
  // The register keeps its bits across instruction scans: only data scans change it.
  Select(chain, JtagChain::kBypass, JtagChain::kBypass);
  Select(chain, 0x02, 0x03);
  EXPECT_EQ(BitsValue(chain.ScanDr(ValueBits(0, 64), true, true)), second);
}

TEST(JtagChainTest, UserRegisterLengthIsConfigurable) {
  JtagChain chain(8);
  Select(chain, 0x01, JtagChain::kBypass);
  chain.ScanDr(ValueBits(0xA5, 9), true, true);  // 8 user bits + 1 bypass bit
  // The bypass bit (nearest TDI) holds the last bit in; the user register the first eight.
  EXPECT_EQ(BitsValue(chain.ScanDr(ValueBits(0, 9), true, true)) & 0xFF, 0xA5u);
}

TEST(JtagChainTest, SplitScanEqualsOneScan) {
  const uint64_t value = 0x1122334455667788;
  JtagChain whole;
  Select(whole, 0x01, 0x01);
  whole.ScanDr(ValueBits(value, 64), true, true);
  const Bits wholeOut = whole.ScanDr(ValueBits(~value, 64), true, true);

  JtagChain split;
  Select(split, 0x01, 0x01);
  split.ScanDr(ValueBits(value, 64), true, true);
  Bits splitOut;
  const Bits in = ValueBits(~value, 64);
  const Bits parts[3] = {Bits(in.begin(), in.begin() + 20), Bits(in.begin() + 20, in.begin() + 50),
                         Bits(in.begin() + 50, in.end())};
  for (int p = 0; p < 3; ++p) {
    const Bits out = split.ScanDr(parts[p], p == 0, p == 2);
    splitOut.insert(splitOut.end(), out.begin(), out.end());
  }
  EXPECT_EQ(splitOut, wholeOut);
  EXPECT_EQ(BitsValue(split.ScanDr(ValueBits(0, 64), true, true)), ~value);
}

}  // namespace
}  // namespace sim
