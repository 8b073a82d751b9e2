#pragma once
// A small model of the device's JTAG chain: two configuration PROMs, wired
//
//   TDI -> PROM 2 -> PROM 1 -> TDO
//
// so PROM 1 (component 4) holds the low-order bits of every scan and its bits leave first.
// Each PROM has an 8-bit instruction register that captures 0x01 and three data registers:
//   kIdcode (0xFE)      32-bit identification register, captures the PROM's IDCODE;
//   kBypass (0xFF)      1-bit bypass register, captures 0;
//   any other opcode    the user data register (userBits long) that keeps what was shifted into
//                       it: capture leaves it as it is, so a scan shows what the previous scan
//                       put there.
// Test-Logic-Reset selects IDCODE in both PROMs. So, after a reset:
//   SDR 64 TDI (0000000000000000) TDO (<IDCODE 2><IDCODE 1>);
// and with both PROMs on a user opcode (SIR 16 TDI (0101);) and userBits = 32:
//   SDR 64 TDI (x); SDR 64 TDI (y) TDO (x);    -- x comes back
//
// Bits are given in shift order: element 0 is the first bit shifted in (the least significant
// bit of an SVF value) and, for results, the first bit shifted out. Plain C++, one thread.

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

using Bits = std::vector<bool>;

class JtagChain {
 public:
  static constexpr int kProms = 2;
  static constexpr int kIrBits = 8;  // per PROM
  static constexpr uint8_t kIrCapture = 0x01;
  static constexpr uint8_t kIdcode = 0xFE;
  static constexpr uint8_t kBypass = 0xFF;
  static constexpr std::array<uint32_t, kProms> kIdCodes = {0x0A1C5035, 0x0A1C6035};

  explicit JtagChain(int userBits = 32);

  // Test-Logic-Reset: both PROMs select IDCODE.
  void Reset();

  // Shifts `in` through the instruction (ScanIr) or data (ScanDr) path and gives the bits that
  // came out, one per bit in. With `capture` the registers capture first; with `update` the
  // instruction registers are latched afterwards. A long scan may be split over several calls:
  // capture on the first, update on the last.
  Bits ScanIr(const Bits& in, bool capture, bool update);
  Bits ScanDr(const Bits& in, bool capture, bool update);

  // The opcode PROM `prom` (0 = PROM 1) carries out.
  uint8_t Instruction(int prom) const { return proms_[prom].instruction; }
  // The PROMs' IDCODEs as one 64-bit value, PROM 1 in the low half (what a reset chain shows).
  static uint64_t ChainIdCode();

 private:
  struct Prom {
    uint8_t instruction = kIdcode;
    Bits ir;    // instruction shift stage, kIrBits long
    Bits dr;    // IDCODE or bypass shift stage, by instruction
    Bits user;  // the user data register
  };
  // Loads the IDCODE or bypass shift stage of PROM p as its instruction captures it.
  void CaptureData(int p);
  // The register the PROM's data path goes through with its current instruction.
  Bits& DataRegister(Prom& prom);
  // Shifts `in` through the registers, listed from the one nearest TDO.
  static Bits Shift(const std::vector<Bits*>& path, const Bits& in);

  std::array<Prom, kProms> proms_;
};

}  // namespace sim
