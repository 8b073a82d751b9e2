#pragma once
// A JTAG scan value: a string of bits of a given length, as TDI, TDO, MASK and SMASK carry it.
//
// Bit 0 is the first bit shifted and the least significant one. Bytes are kept little-endian
// (byte 0 holds bits 0-7, bit 0 in its lowest position); bits past the length are always 0, so
// two values of the same bits compare equal. Plain values: no I/O, no shared state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ScanValue {
 public:
  ScanValue() = default;
  // `bits` zeros.
  static ScanValue Zeros(size_t bits);
  // `bits` ones.
  static ScanValue Ones(size_t bits);
  // From little-endian bytes; nothing when there are not exactly as many bytes as `bits` starts
  // or when a bit past the length is set.
  static std::optional<ScanValue> FromBytes(std::vector<uint8_t> bytes, size_t bits);

  size_t Length() const { return length_; }
  bool Bit(size_t index) const { return (bytes_[index / 8] >> (index % 8)) & 1U; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  bool IsAllOnes() const;

  // Exactly two upper-case digits per started byte, the most significant first: the way the
  // effect-file reader wants values. The empty text for a length of 0.
  std::string ToHex() const;
  // Bits [from, from + count); the caller keeps from + count <= Length().
  ScanValue Slice(size_t from, size_t count) const;
  // Puts `high` above the present bits: its bit 0 becomes bit Length().
  void Append(const ScanValue& high);
  // Bitwise AND over the length of this value; missing bits of `other` read as 0.
  ScanValue And(const ScanValue& other) const;

  friend bool operator==(const ScanValue&, const ScanValue&) = default;

 private:
  void ClearPastLength();

  size_t length_ = 0;
  std::vector<uint8_t> bytes_;
};

enum class HexValueError : uint8_t { None, NotHex, PastLength };

struct ParsedScanValue {
  HexValueError error = HexValueError::None;
  ScanValue value;  // meaningful only without error
};

// Reads an SVF hex value for a scan of `bits` bits: the first digit is the most significant,
// digits of either case; fewer digits than the length needs are zero-extended (tools write
// minimal digits), surplus leading zero digits are allowed. A non-hex character gives NotHex, a
// set bit at or past `bits` gives PastLength.
ParsedScanValue ParseScanHex(std::string_view digits, size_t bits);
