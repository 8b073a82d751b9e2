/*
 * Implements ScanValue's bit-string operations over a little-endian byte vector and parses SVF hex
 * digits into it. Every factory and mutator ends by masking the top byte with ClearPastLength, so
 * bits past the length stay 0 and the defaulted == can compare whole vectors. FromBytes rejects
 * input that this masking would change. Slice and Append move bits across byte boundaries with
 * shifts. ParseScanHex fills bytes from the last digit and hands them to FromBytes.
 */
#include "svfprep/scanvalue.h"

#include "hex/hex.h"

namespace {

// Rounds up to whole bytes: 0 bits need 0 bytes, 8 need 1, 9 need 2.
size_t BytesFor(size_t bits) {
  return (bits + 7) / 8;
}

// 0-15 for a hex digit of either case, -1 otherwise.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

ScanValue ScanValue::Zeros(size_t bits) {
  ScanValue value;
  value.length_ = bits;
  value.bytes_.assign(BytesFor(bits), 0);
  return value;
}

ScanValue ScanValue::Ones(size_t bits) {
  ScanValue value;
  value.length_ = bits;
  value.bytes_.assign(BytesFor(bits), 0xFF);
  // The fill sets the top byte whole; for 10 bits the second byte 0xFF is cut to 0x03.
  value.ClearPastLength();
  return value;
}

std::optional<ScanValue> ScanValue::FromBytes(std::vector<uint8_t> bytes, size_t bits) {
  if (bytes.size() != BytesFor(bits)) return std::nullopt;
  ScanValue value;
  value.length_ = bits;
  value.bytes_ = std::move(bytes);
  // The copy is taken before masking, so any bit set past the length shows up as a difference
  // below.
  const std::vector<uint8_t> given = value.bytes_;
  value.ClearPastLength();
  if (value.bytes_ != given) return std::nullopt;
  return value;
}

bool ScanValue::IsAllOnes() const {
  // Builds a fresh all-ones value of the same length and compares; a value of length 0 counts as
  // all ones.
  return *this == Ones(length_);
}

std::string ScanValue::ToHex() const {
  std::string text;
  text.reserve(bytes_.size() * 2);
  // Walking from the last byte puts the most significant digits first: bytes {0x34, 0x12} give
  // "1234".
  for (auto byte = bytes_.rbegin(); byte != bytes_.rend(); ++byte) text += ByteToHex(*byte);
  return text;
}

ScanValue ScanValue::Slice(size_t from, size_t count) const {
  ScanValue slice = Zeros(count);
  const size_t firstByte = from / 8;
  const unsigned shift = from % 8;
  for (size_t j = 0; j < slice.bytes_.size(); ++j) {
    const size_t at = firstByte + j;
    // Output byte j takes source byte firstByte + j shifted down, then the low bits of the next
    // source byte fill its top. For from = 3: byte 0 is bytes_[0] >> 3 | bytes_[1] << 5, cut to 8
    // bits by the cast. Bytes past the source read as 0.
    unsigned value = at < bytes_.size() ? bytes_[at] >> shift : 0U;
    if (shift != 0 && at + 1 < bytes_.size())
      value |= static_cast<unsigned>(bytes_[at + 1]) << (8 - shift);
    slice.bytes_[j] = static_cast<uint8_t>(value);
  }
  // The last output byte may still hold source bits beyond count.
  slice.ClearPastLength();
  return slice;
}

void ScanValue::Append(const ScanValue& high) {
  const unsigned shift = length_ % 8;
  // With a whole last byte, high's bytes go in unchanged; their bits past high's length are
  // already 0.
  if (shift == 0) {
    bytes_.insert(bytes_.end(), high.bytes_.begin(), high.bytes_.end());
  } else {
    bytes_.reserve(bytes_.size() + high.bytes_.size() + 1);
    for (uint8_t b : high.bytes_) {
      // Each byte of high is split: its low 8 - shift bits fill the free top of the current last
      // byte, and the rest start a new byte. For length 3 and b = 0xFF: back gains 0xF8, then 0x07
      // is pushed.
      bytes_.back() = static_cast<uint8_t>(bytes_.back() | (b << shift));
      bytes_.push_back(static_cast<uint8_t>(b >> (8 - shift)));
    }
  }
  length_ += high.length_;
  // The loop can push one byte too many: 3 bits plus 2 bits pushes a second byte, but 5 bits need
  // only one.
  bytes_.resize(BytesFor(length_));
  ClearPastLength();
}

ScanValue ScanValue::And(const ScanValue& other) const {
  ScanValue result = *this;
  for (size_t k = 0; k < result.bytes_.size(); ++k) {
    // The result keeps this value's length. Bytes of a longer other are ignored, and this value's
    // bits past its length are 0, so they stay 0.
    result.bytes_[k] &= k < other.bytes_.size() ? other.bytes_[k] : 0;
  }
  return result;
}

void ScanValue::ClearPastLength() {
  const unsigned used = length_ % 8;
  // Keeps the low `used` bits: 3 used bits give the mask 0x07.
  if (used != 0 && !bytes_.empty()) bytes_.back() &= static_cast<uint8_t>((1U << used) - 1U);
}

ParsedScanValue ParseScanHex(std::string_view digits, size_t bits) {
  std::vector<uint8_t> bytes(BytesFor(bits), 0);
  // The last digit written holds bits 0-3.
  for (size_t k = 0; k < digits.size(); ++k) {
    // k counts digits from the right. Digit k holds bits 4k to 4k + 3 and goes to byte k / 2, in
    // the low nibble for even k.
    const int value = DigitValue(digits[digits.size() - 1 - k]);
    if (value < 0) return {HexValueError::NotHex, {}};
    // Skipping zeros allows surplus leading zero digits and keeps bytes[k / 2] in range for them.
    if (value == 0) continue;
    const size_t lowBit = 4 * k;
    // For bits = 10 and k = 2 only 2 bits remain: digit 4 (bit 2 set) shifted right by 2 is 1, so
    // it is refused, while 3 passes.
    if (lowBit >= bits || (bits - lowBit < 4 && (value >> (bits - lowBit)) != 0)) {
      return {HexValueError::PastLength, {}};
    }
    bytes[k / 2] = static_cast<uint8_t>(bytes[k / 2] | (k % 2 == 0 ? value : value << 4));
  }
  // The checks above leave no bit set past the length, so FromBytes returns a value and the
  // dereference holds; no digits give all zeros.
  return {HexValueError::None, *ScanValue::FromBytes(std::move(bytes), bits)};
}
