/*
 * Judges one line of a HEX file as the device would read it, stopping at the first fault. Blank
 * lines pass. A line ParseStrictRecord refuses gets its reason from WhyNotARecord. A strict record
 * is then checked for its checksum, for data past FFFF, for type 0C and for an extended address
 * other than 0. IsEndRecord uses the same strict parse.
 */
#include "managers/hexcheck.h"

#include <algorithm>

#include "hex/hex.h"
#include "managers/text.h"

namespace {

constexpr uint8_t kRecordSegmentAddress = 0x02;
constexpr uint8_t kRecordLinearAddress = 0x04;
// Two hex digits per data byte come on top of the frame: RECLEN 10 (16 bytes) calls for 11 + 32 =
// 43 characters.
constexpr size_t kRecordFrameChars = 11;  // ":", RECLEN, offset, type, CHKSUM

// Why ParseStrictRecord refused the line.
std::string WhyNotARecord(std::string_view line) {
  if (!line.starts_with(':')) return "not a record: it does not begin with \":\"";
  // The search starts after the colon, and the position reported counts from 1, so a bad character
  // at index 5 is shown at position 6.
  const auto bad =
      std::find_if(line.begin() + 1, line.end(), [](char c) { return !IsHexDigit(c); });
  if (bad != line.end()) {
    return ShownCharacter(*bad) + " at position " + std::to_string(bad - line.begin() + 1) +
           " is not a hex digit (0-9, A-F)";
  }
  if (line.size() < kRecordFrameChars) {
    return "too short for a record: " + std::to_string(line.size()) + " characters";
  }
  // Every character is a hex digit and the frame fits, so what is left is reported as a mismatch
  // between RECLEN and the line's length.
  const size_t length = HexValue(line[1]) * 16u + HexValue(line[2]);
  return "length " + std::string(line.substr(1, 2)) + " calls for " +
         std::to_string(kRecordFrameChars + 2 * length) + " characters, the line has " +
         std::to_string(line.size());
}

}  // namespace

std::optional<std::string> HexLineProblem(std::string_view line) {
  if (std::all_of(line.begin(), line.end(), IsBlank)) return std::nullopt;
  const auto strict = ParseStrictRecord(line);
  if (!strict) return WhyNotARecord(line);
  const HexRecord& record = strict->record;
  if (!strict->checksumGood) {
    // The same fields with the checksum they call for.
    const std::string right =
        MakeHexRecord(record.type, record.offset, line.substr(9, 2 * size_t{record.length}));
    return "checksum " + std::string(line.substr(line.size() - 2)) + ", the record's bytes give " +
           right.substr(right.size() - 2);
  }
  // Summed in 32 bits so it cannot wrap: offset FFF8 with 16 bytes gives 10008, and the message
  // names FFF8 to 10007.
  const uint32_t end = uint32_t{record.offset} + record.length;
  if (record.type == kRecordData && end > 0x10000) {
    // The last address is 10000 to 100FE: a "1" in front of its low 16 bits.
    return "data from " + WordToHex(record.offset) + " to 1" +
           WordToHex(static_cast<int>(end - 1)) + " reach past FFFF";
  }
  if (record.type == kRecordChecksum) {
    return "a checksum record (type 0C), which the program sends itself after the file: the "
           "device would judge the area's sum here, before the rest is written";
  }
  const bool extended = record.type == kRecordSegmentAddress || record.type == kRecordLinearAddress;
  if (extended &&
      std::any_of(record.data.begin(), record.data.end(), [](char b) { return b != 0; })) {
    const std::string kind = record.type == kRecordSegmentAddress ? "segment" : "linear";
    return "extended " + kind + " address " +
           std::string(line.substr(9, 2 * size_t{record.length})) +
           ": the program places data at their 16-bit offsets only, so the data after it would "
           "land at the wrong addresses";
  }
  return std::nullopt;
}

bool IsEndRecord(std::string_view line) {
  const auto strict = ParseStrictRecord(line);
  return strict && strict->record.type == kRecordEndOfFile;
}
