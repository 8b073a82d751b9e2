#pragma once
// Intel HEX records and the digit conversions the whole program shares.
//
// Stateless routines over text; none opens a file or raises an error. They follow
// this system's own reading of the format, which the device relies on:
//  - only "0"-"9" and "A"-"F" are hex digits; any other character (lower case too) reads as 0;
//  - the CHKSUM field of a record is neither read nor compared;
//  - extended address records (02, 04) are ignored: data lands at its 16-bit load offset;
//  - type 0C is this system's checksum record: offset 0000, data = a 16-bit sum, high byte first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Record types this system knows.
constexpr uint8_t kRecordData = 0x00;
constexpr uint8_t kRecordEndOfFile = 0x01;
constexpr uint8_t kRecordChecksum = 0x0C;

// The low four bits of value as "0"-"9" or "A"-"F".
char HexDigit(int value);
// "0"-"9" give 0-9, "A"-"F" give 10-15, every other character gives 0.
int HexValue(char c);
// Whether the character is one of the digits "0"-"9", "A"-"F" (lower case is no digit here).
bool IsHexDigit(char c);
// The bytes written by a text of digit pairs, first pair first, read strictly: nothing for an
// odd count of characters or any character that IsHexDigit refuses. The empty text gives no
// bytes.
std::optional<std::string> DecodeHexPairs(std::string_view digits);
// The low 8 bits as two digits, high digit first.
std::string ByteToHex(unsigned value);
// The low 16 bits as four digits, most significant first.
std::string WordToHex(int value);
// All 32 bits as eight digits, most significant first.
std::string LongToHex(uint32_t value);
// The first four characters read with HexValue, the first most significant. Characters after
// the fourth are ignored; missing ones (a shorter text) count as 0.
uint16_t HexToWord(std::string_view text);

struct HexRecord {
  uint8_t type = 0;
  uint8_t length = 0;    // RECLEN: number of data bytes
  uint16_t offset = 0;   // load offset of the first data byte
  std::string data;      // `length` raw bytes
};

// Splits a record line (first character ":") into its fields. Gives nothing for a line too
// short for the fields it announces (fewer than nine characters, or fewer data digits than
// its RECLEN promises). Nothing after the last data digit is read.
std::optional<HexRecord> ParseHexRecord(std::string_view line);

// A record line read strictly, as the device's receiver reads it: ":" followed by whole pairs of
// digits that IsHexDigit accepts, with exactly as many data pairs as RECLEN announces; nothing
// for any other line. checksumGood: whether its bytes, CHKSUM included, sum to 0 modulo 256.
struct StrictRecord {
  HexRecord record;
  bool checksumGood = false;
};
std::optional<StrictRecord> ParseStrictRecord(std::string_view line);

// Builds ":" RECLEN offset type data checksum, without line end. `data` is copied unchanged;
// RECLEN counts its whole digit pairs, and a lone last digit takes no part in the checksum.
// Example: MakeHexRecord(0x0C, 0x0000, "1234") == ":0200000C1234AC".
std::string MakeHexRecord(uint8_t type, uint16_t offset, std::string_view data);

// Loads the lines into a fresh 64 KiB image of 0xFF (data records at their load offset, until
// an end-of-file record; other lines and too-short records skipped, bytes past 0xFFFF dropped)
// and gives the 16-bit sum of the bytes from `first` to `last` inclusive; 0 when last < first.
uint16_t HexImageSum(const std::vector<std::string>& lines, uint16_t first, uint16_t last);
