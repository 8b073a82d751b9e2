#pragma once
// Carries out the device's JTAG command records on a JtagChain and keeps the TAP state.
//
// A record is an Intel HEX line whose type byte names the statement:
//   04 RUNTEST  data: the clock count, 4 bytes                 -> ends in Run-Test/Idle
//   05 STATE    data: TAP state codes, gone through in order   (RESET resets the chain)
//   06 ENDIR    data: one code, 00 RESET, 01 IDLE or 0D IRPAUSE: where later SIRs end
//   07 ENDDR    data: one code, 00 RESET, 01 IDLE or 06 DRPAUSE: where later SDRs end
//   SIR  0x02 | flags, load offset = bit count, data = TDI bytes, first-shifted byte first
//   SDR  0x03 | flags, load offset = bit count; with 0x80 the data is one byte repeated over the
//        whole scan, without it the data is one byte n announcing a data block of n characters:
//        the TDI digits followed by two digits of their byte sum modulo 256
//   flags: 0x10 read the bits back, 0x20 the scan begins (capture), 0x40 the scan ends (update,
//        then the ENDIR/ENDDR state; a scan that does not end waits in IRPAUSE/DRPAUSE)
// Plain C++, one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hex/hex.h"
#include "sim/jtagchain.h"

namespace sim {

// TAP controller states by their record codes.
enum TapState : uint8_t {
  TapReset = 0x00,
  TapIdle = 0x01,
  TapDrPause = 0x06,
  TapIrPause = 0x0D,
  TapLastState = 0x0F,
};

// Record type bytes and flags.
constexpr uint8_t kRecordRunTest = 0x04;
constexpr uint8_t kRecordState = 0x05;
constexpr uint8_t kRecordEndIr = 0x06;
constexpr uint8_t kRecordEndDr = 0x07;
constexpr uint8_t kScanIr = 0x02;
constexpr uint8_t kScanDr = 0x03;
constexpr uint8_t kFlagReadBack = 0x10;
constexpr uint8_t kFlagBegin = 0x20;
constexpr uint8_t kFlagEnd = 0x40;
constexpr uint8_t kFlagRepeat = 0x80;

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

// The bytes of a text of hex digit pairs, first pair first; gives nothing when the text has an
// odd length or a character other than "0"-"9", "A"-"F".
std::optional<std::string> DecodeHexPairs(std::string_view digits);

}  // namespace sim
