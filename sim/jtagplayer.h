#pragma once
// Carries out the device's JTAG command records (protocol/protocol.h) on a JtagChain and keeps
// the TAP state. A RUNTEST ends in Run-Test/Idle, a STATE through RESET resets the chain, ENDIR
// and ENDDR set where later scans end; a scan that begins captures first, one that ends updates
// and goes to its end state, one that does not end waits in IRPAUSE or DRPAUSE.
// Plain C++, one thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "hex/hex.h"
#include "protocol/protocol.h"
#include "sim/jtagchain.h"

namespace sim {

class JtagPlayer {
 public:
  enum class Result : uint8_t {
    Done,         // carried out
    WantsData,    // an SDR whose TDI follows as a data block of DataLength() characters
    Failed,       // a record the device cannot carry out
    DamagedData,  // a data block whose checksum or digits are wrong: ask for the record again
  };

  explicit JtagPlayer(JtagChain& chain) : chain_(chain) {}

  // Carries out one record (its own checksum is checked by the caller). The end-of-file record
  // is the caller's too.
  Result Play(const HexRecord& record);
  // The data block announced by the record that gave WantsData.
  Result PlayData(std::string_view block);

  size_t DataLength() const { return dataLength_; }
  // Whether the scan just carried out asked for its bits back, and those bits: one byte per
  // eight bits, first-shifted bit in bit 0 of the first byte, unused high bits 0.
  bool ReadBack() const { return readBack_; }
  const std::string& Captured() const { return captured_; }
  uint8_t State() const { return state_; }

 private:
  Result Scan(uint8_t type, const Bits& tdi);

  JtagChain& chain_;
  uint8_t state_ = TapReset;
  uint8_t endIr_ = TapIdle;
  uint8_t endDr_ = TapIdle;
  // The SDR waiting for its data block.
  uint8_t pendingType_ = 0;
  uint16_t pendingBits_ = 0;
  size_t dataLength_ = 0;
  bool readBack_ = false;
  std::string captured_;
};

// The scan reply for captured bytes: two hex digits per byte, two digits of the bytes' sum
// modulo 256, then ESC ".". With `escape` every digit pair 1B is written ESC ESC and every 00
// ESC "0". With `damaged` the checksum digits are off by one (for tests of the program's "R").
std::string ScanReply(std::string_view bytes, bool escape, bool damaged = false);

}  // namespace sim
