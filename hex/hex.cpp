/*
 * Holds the shared hex digit conversions and Intel HEX record handling over plain text. A
 * 256-entry table gives each character its digit value, with 0 for anything that is not an
 * upper-case hex digit. PairAt and ReadHeader use it to read fixed header columns and data pairs
 * without checks. ParseStrictRecord adds digit, length and checksum tests on top of
 * ParseHexRecord. MakeHexRecord writes records with a computed checksum, and HexImageSum replays
 * data records into a 64 KiB image to sum a range.
 */
#include "hex/hex.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace {

constexpr std::array<uint8_t, 256> MakeDigitValues() {
  // The table starts zeroed, so every entry the loops leave alone, lower case included, reads as
  // 0.
  std::array<uint8_t, 256> values{};
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<uint8_t>(c - 'A' + 10);
  return values;
}
constexpr std::array<uint8_t, 256> kDigitValues = MakeDigitValues();

// The byte written by the two digits at `pos` and `pos + 1` (0-based); the caller checks bounds.
uint8_t PairAt(std::string_view text, size_t pos) {
  // Example: "3F" gives 3 * 16 + 15 = 63.
  return static_cast<uint8_t>(HexValue(text[pos]) * 16 + HexValue(text[pos + 1]));
}

// Header fields of a record line and where its data digits start.
struct RecordHeader {
  uint8_t type;
  uint8_t length;
  uint16_t offset;
};
constexpr size_t kHeaderChars = 9;  // ":" RECLEN(2) offset(4) type(2)
constexpr size_t kDataStart = 9;

std::optional<RecordHeader> ReadHeader(std::string_view line) {
  if (line.size() < kHeaderChars) return std::nullopt;
  // Fixed columns: RECLEN at 1-2, offset at 3-6, type at 7-8; the leading ":" is not checked here.
  // ":10010000..." gives length 0x10, offset 0x0100, type 00.
  RecordHeader header{PairAt(line, 7), PairAt(line, 1), HexToWord(line.substr(3))};
  // A RECLEN of 0x10 needs 9 + 32 = 41 characters; the checksum digits after the data are not
  // required.
  if (line.size() < kDataStart + 2 * size_t{header.length}) return std::nullopt;
  return header;
}

}  // namespace

char HexDigit(int value) { return "0123456789ABCDEF"[value & 0xF]; }

int HexValue(char c) { return kDigitValues[static_cast<uint8_t>(c)]; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::optional<std::string> DecodeHexPairs(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t pos = 0; pos < digits.size(); pos += 2) {
    // Both digits are tested before PairAt, whose table would quietly read any other character as
    // 0.
    if (!IsHexDigit(digits[pos]) || !IsHexDigit(digits[pos + 1])) return std::nullopt;
    bytes += static_cast<char>(PairAt(digits, pos));
  }
  return bytes;
}

std::string ByteToHex(unsigned value) { return {HexDigit(value >> 4), HexDigit(value)}; }

std::string WordToHex(int value) {
  return {HexDigit(value >> 12), HexDigit(value >> 8), HexDigit(value >> 4), HexDigit(value)};
}

std::string LongToHex(uint32_t value) {
  return WordToHex(static_cast<int>(value >> 16)) + WordToHex(static_cast<int>(value & 0xFFFF));
}

uint16_t HexToWord(std::string_view text) {
  uint16_t word = 0;
  for (size_t i = 0; i < 4; ++i) {
    // Example: "1A" reads as 0x1A00, because the missing third and fourth digits count as 0.
    word = static_cast<uint16_t>(word * 16 + (i < text.size() ? HexValue(text[i]) : 0));
  }
  return word;
}

std::optional<HexRecord> ParseHexRecord(std::string_view line) {
  const auto header = ReadHeader(line);
  if (!header) return std::nullopt;
  HexRecord record{header->type, header->length, header->offset, {}};
  record.data.resize(header->length);
  for (size_t k = 0; k < header->length; ++k) {
    record.data[k] = static_cast<char>(PairAt(line, kDataStart + 2 * k));
  }
  return record;
}

std::optional<StrictRecord> ParseStrictRecord(std::string_view line) {
  if (!line.starts_with(':')) return std::nullopt;
  const auto bytes = DecodeHexPairs(line.substr(1));
  constexpr size_t kFrameBytes = 5;  // RECLEN, offset (2), type, CHKSUM
  // Five bytes is a frame with no data, so a shorter line cannot hold a whole record.
  if (!bytes || bytes->size() < kFrameBytes) return std::nullopt;
  const auto record = ParseHexRecord(line);
  // The decoded byte count must match RECLEN exactly, so pairs after the checksum are refused
  // here, though ParseHexRecord alone would ignore them.
  if (!record || bytes->size() != kFrameBytes + record->length) return std::nullopt;
  unsigned sum = 0;
  for (const char byte : *bytes) sum += static_cast<uint8_t>(byte);
  return StrictRecord{*record, sum % 256 == 0};
}

std::string MakeHexRecord(uint8_t type, uint16_t offset, std::string_view data) {
  std::string record;
  record.reserve(data.size() + 11);
  record += ':';
  // An odd data length is truncated: five digits announce a RECLEN of 2.
  record += ByteToHex(static_cast<unsigned>(data.size() / 2));
  record += WordToHex(offset);
  record += ByteToHex(type);
  record += data;
  unsigned sum = 0;
  // Sums the pairs from RECLEN through the last whole data pair. For the header's example that is
  // 02 + 00 + 00 + 0C + 12 + 34 = 84, and (256 - 84) % 256 = 172 = 0xAC.
  for (size_t pos = 1; pos + 1 < record.size(); pos += 2) sum += PairAt(record, pos);
  record += ByteToHex((256 - sum % 256) % 256);
  return record;
}

uint16_t HexImageSum(const std::vector<std::string>& lines, uint16_t first, uint16_t last) {
  if (last < first) return 0;
  // Bytes no record writes keep 0xFF and add 255 each to the sum.
  std::vector<uint8_t> image(0x10000, 0xFF);
  for (const std::string& line : lines) {
    if (line.empty() || line[0] != ':') continue;
    const auto header = ReadHeader(line);
    if (!header) continue;
    // An end-of-file record ends the load; data records after it are ignored.
    if (header->type == kRecordEndOfFile) break;
    if (header->type != kRecordData) continue;
    // The offset is at most 0xFFFF, so room is at least 1. Example: offset 0xFFF8 with 16 bytes
    // has room 8, so only 8 bytes land.
    const size_t room = image.size() - header->offset;  // bytes past 0xFFFF are dropped
    const size_t count = std::min<size_t>(header->length, room);
    for (size_t k = 0; k < count; ++k) {
      image[header->offset + k] = PairAt(line, kDataStart + 2 * k);
    }
  }
  // A full image sums to at most 65536 * 255 = 0xFF0000, which fits in unsigned. Only the low 16
  // bits are kept, so an untouched full range gives 0.
  const unsigned sum = std::accumulate(image.begin() + first, image.begin() + last + 1, 0u);
  return static_cast<uint16_t>(sum);
}
