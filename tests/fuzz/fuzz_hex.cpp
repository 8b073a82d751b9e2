// Fuzz target for the Intel HEX codec: the digit routines, ParseHexRecord and MakeHexRecord on
// arbitrary lines, and HexImageSum over arbitrary lines and address ranges.
//
// Input: the numbers (digit values, record type and offset, address range) are taken from the
// end, and what is left is the text of a HEX file, one line per "\n" (CR LF and CR end a line
// too, as when the file is read), so a seed file reads as the lines it stands for.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "hex/hex.h"
#include "managers/textfile.h"

namespace {

constexpr size_t kMaxLines = 64;

void CheckDigits(int value, char c, unsigned byte, uint32_t word32, std::string_view text) {
  const char digit = HexDigit(value);
  Require(kDigits.find(digit) != std::string_view::npos && HexValue(digit) == (value & 0xF),
          "HexDigit gives the low four bits as an upper-case digit");
  const size_t at = kDigits.find(c);
  Require(HexValue(c) == (at == std::string_view::npos ? 0 : static_cast<int>(at)),
          "HexValue reads only 0-9 and A-F, everything else as 0");

  const std::string pair = ByteToHex(byte);
  Require(pair.size() == 2 && PairAt(pair, 0) == (byte & 0xFF), "ByteToHex gives the low byte");
  const std::string word = WordToHex(value);
  Require(word.size() == 4 && HexToWord(word) == (value & 0xFFFF),
          "HexToWord reads back what WordToHex wrote");
  const std::string longText = LongToHex(word32);
  Require(longText.size() == 8 &&
              (uint32_t{HexToWord(longText)} << 16 | HexToWord(longText.substr(4))) == word32,
          "LongToHex gives all 32 bits, most significant first");

  // Exactly the first four characters count; missing ones are 0.
  unsigned expected = 0;
  for (size_t i = 0; i < 4; ++i) {
    expected = expected * 16 + static_cast<unsigned>(i < text.size() ? HexValue(text[i]) : 0);
  }
  Require(HexToWord(text) == expected, "HexToWord reads the first four characters");
}

void CheckParse(std::string_view line) {
  const std::optional<HexRecord> record = ParseHexRecord(line);
  const bool longEnough = line.size() >= 9 && line.size() >= 9 + 2 * PairAt(line, 1);
  Require(record.has_value() == longEnough,
          "ParseHexRecord takes exactly the lines long enough for their fields");
  if (!record) return;
  Require(record->length == PairAt(line, 1) && record->type == PairAt(line, 7) &&
              record->offset == HexToWord(line.substr(3)),
          "ParseHexRecord reads RECLEN, offset and type from their positions");
  Require(record->data.size() == record->length, "ParseHexRecord gives RECLEN data bytes");
  for (size_t k = 0; k < record->length; ++k) {
    Require(static_cast<uint8_t>(record->data[k]) == PairAt(line, 9 + 2 * k),
            "ParseHexRecord reads data byte k from its digit pair");
  }
}

// Any data text, of any length and characters: copied unchanged, RECLEN counts whole pairs, and
// the checksum makes the header and the whole data pairs sum to 0.
void CheckMakeRecord(uint8_t type, uint16_t offset, std::string_view data) {
  const std::string record = MakeHexRecord(type, offset, data);
  Require(record.size() == data.size() + 11 && record[0] == ':',
          "MakeHexRecord is 11 characters longer than its data");
  Require(std::string_view(record).substr(9, data.size()) == data,
          "MakeHexRecord copies the data unchanged");
  Require(PairAt(record, 1) == (data.size() / 2) % 256 && PairAt(record, 7) == type &&
              HexToWord(std::string_view(record).substr(3)) == offset,
          "MakeHexRecord writes RECLEN, offset and type");
  const unsigned sum = PairSum(std::string_view(record).substr(1, 8)) + PairSum(data) +
                       PairAt(record, record.size() - 2);
  Require(sum % 256 == 0, "the checksum completes the record's sum to 0 modulo 256");
}

// Raw bytes written as digits: the record parses back to exactly what went in.
void CheckRoundTrip(uint8_t type, uint16_t offset, std::string_view bytes) {
  bytes = bytes.substr(0, 255);
  std::string data;
  for (char b : bytes) data += ByteToHex(static_cast<uint8_t>(b));
  const std::string record = MakeHexRecord(type, offset, data);
  Require(PairSum(std::string_view(record).substr(1)) == 0, "a record sums to 0 modulo 256");
  const std::optional<HexRecord> parsed = ParseHexRecord(record);
  Require(parsed && parsed->type == type && parsed->offset == offset &&
              parsed->length == bytes.size() && parsed->data == bytes,
          "a record made by MakeHexRecord parses back to what went in");
}

// The image the lines describe, loaded the plain way: every ":" line ParseHexRecord takes, data
// records at their offset, bytes past 0xFFFF left out, nothing after an end-of-file record.
std::vector<uint8_t> ReferenceImage(const std::vector<std::string>& lines) {
  std::vector<uint8_t> image(0x10000, 0xFF);
  for (const std::string& line : lines) {
    if (line.empty() || line[0] != ':') continue;
    const std::optional<HexRecord> record = ParseHexRecord(line);
    if (!record) continue;
    if (record->type == kRecordEndOfFile) break;
    if (record->type != kRecordData) continue;
    for (size_t k = 0; k < record->length && record->offset + k < image.size(); ++k) {
      image[record->offset + k] = static_cast<uint8_t>(record->data[k]);
    }
  }
  return image;
}

uint16_t ReferenceSum(const std::vector<uint8_t>& image, uint16_t first, uint16_t last) {
  if (last < first) return 0;
  unsigned sum = 0;
  for (unsigned address = first; address <= last; ++address) sum += image[address];
  return static_cast<uint16_t>(sum);
}

void CheckImageSums(const std::vector<std::string>& lines, std::array<uint16_t, 3> bounds) {
  const std::vector<uint8_t> image = ReferenceImage(lines);
  const auto [a, b, c] = bounds;
  Require(HexImageSum(lines, a, c) == ReferenceSum(image, a, c),
          "HexImageSum is the sum of the image the records describe");
  if (a > c) {
    Require(HexImageSum(lines, a, c) == 0, "HexImageSum of an empty range is 0");
    return;
  }
  if (b >= a && b < c) {
    // Two adjacent ranges add up to the range that covers both.
    const auto both =
        static_cast<uint16_t>(HexImageSum(lines, a, b) + HexImageSum(lines, b + 1, c));
    Require(both == HexImageSum(lines, a, c), "HexImageSum adds over adjacent ranges");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int value = in.ConsumeIntegral<int>();
  const char c = in.ConsumeIntegral<char>();
  const unsigned byte = in.ConsumeIntegral<unsigned>();
  const uint32_t word32 = in.ConsumeIntegral<uint32_t>();
  const auto type = in.ConsumeIntegral<uint8_t>();
  const auto offset = in.ConsumeIntegral<uint16_t>();
  std::array<uint16_t, 3> bounds{};
  for (uint16_t& bound : bounds) bound = in.ConsumeIntegral<uint16_t>();

  std::vector<std::string> lines = SplitLines(in.ConsumeRemainingBytesAsString());
  if (lines.size() > kMaxLines) lines.resize(kMaxLines);

  CheckDigits(value, c, byte, word32, lines.empty() ? std::string_view() : lines.front());
  for (const std::string& line : lines) {
    CheckParse(line);
    CheckMakeRecord(type, offset, line);
    CheckRoundTrip(type, offset, line);
  }
  CheckImageSums(lines, bounds);
  return 0;
}
