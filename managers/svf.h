#pragma once
// The effect-file translator: one line of an SVF effect file in, one JTAG command record out.
//
// The device walks its own TAP controller; the program only hands it one Intel HEX framed
// record per statement (type byte, load offset = scan length, data) and, for a data scan whose
// TDI is not one repeated byte, a data block after the device's go-ahead ESC ".". Scan results
// come back from the device and are compared here, on the computer.
//
// Accepted statements, one per line, keywords upper case and compared as prefixes:
//   // comment
//   TRST ...;
//   ENDIR IRPAUSE|RESET|IDLE;      ENDDR DRPAUSE|RESET|IDLE;
//   STATE <state names>;           RUNTEST <count> TCK;
//   SIR[S|E|C] <bits> [TDI (..)] [TDO (..)] [MASK (..)] [SMASK (..)];
//   SDR[S|E|C] <bits> TDI (..) [TDO (..)] [MASK (..)] [SMASK (..)];
// Values are hex digits, the first written most significant; they are sent with their byte
// order reversed, which is the order the device shifts and returns them in. A value with an
// odd number of digits gets a leading "0" first (tools write the fewest digits a value needs).
// A value holds no more digits than the whole bytes of the scan take and no bit set at or above
// the scan length; each of TDI, TDO,
// MASK and SMASK is given once at most; a scan has at least one bit; STATE names one state or
// more. After the ";" only blanks or a "//" comment may follow.
//
// Pure text processing: no file, no I/O, no state beyond the SvfStatement passed in.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/protocol.h"  // the record types and flags, the TAP codes, ESC

// The TAP state names STATE knows; a name's index is its TapState code. No name is the
// beginning of another.
constexpr std::array<std::string_view, kTapStateCount> kTapStateNames = {
    "RESET",    "IDLE",     "DRSELECT",  "DRCAPTURE", "DRSHIFT", "DREXIT1", "DRPAUSE", "DREXIT2",
    "DRUPDATE", "IRSELECT", "IRCAPTURE", "IRSHIFT",   "IREXIT1", "IRPAUSE", "IREXIT2", "IRUPDATE"};
static_assert(kTapStateNames[TapIdle] == "IDLE" && kTapStateNames[TapDrPause] == "DRPAUSE" &&
              kTapStateNames[TapIrPause] == "IRPAUSE" && kTapStateNames[TapIrUpdate] == "IRUPDATE");

// What TranslateLine gives for a malformed line.
constexpr std::string_view kTranslateError = "Error";

// The longest clock count a RUNTEST line takes.
constexpr uint32_t kMaxRunTestCount = 2147483647;

// The working fields of the statement last translated. TranslateLine resets all of them first:
// nothing passes from one statement to the next.
struct SvfStatement {
  int32_t BitLength = 0;     // scan length of a SIR or SDR; 0 otherwise
  int32_t RecordType = 0;    // type byte of a SIR or SDR record (low 8 bits sent); 0 otherwise
  std::string Tdi;           // prepared TDI; for a data block, followed by its two checksum digits
  std::string Tdo;           // prepared expected scan-out digits
  std::string Mask;          // prepared compare mask
  std::string Smask;         // prepared TDI mask
  bool DataPending = false;  // the record announces Tdi; it goes out after the device's go-ahead
};

// Translates one effect-file line and sets `statement`. Gives exactly one of: a record text
// without line end, the empty text (nothing to send: a comment or TRST), or kTranslateError,
// also for a statement that runs out before its ";" (passing it over would drop a shift).
// Fields are left reset unless a record is given.
std::string TranslateLine(std::string_view line, SvfStatement& statement);

struct ScanCheck {
  bool sumGood = false;  // false: the reply was damaged, ask for it again
  bool match = false;    // meaningful only when sumGood: the bits equal Tdo under Mask
  std::string captured;  // when sumGood: the bits the device sent, unmasked, in its byte order
};

// Decodes a scan reply (the whole reply buffer once it holds the terminating "."), checks its
// sum and compares its data with statement.Tdo under statement.Mask. Applies the mask to
// statement.Tdo in place when the sum is good. A reply decoding to fewer than two characters
// has no sum and counts as damaged.
ScanCheck CheckScanReply(std::string_view reply, SvfStatement& statement);

// What a scan whose reply did not match shows the operator, e.g. "TDO expected 0202, read 0101,
// MASK FFFF: bits 0, 1, 8, 9 differ". Takes the expected TDO (before CheckScanReply masks it),
// the mask and ScanCheck::captured in the device's byte order, and writes them as the effect file
// does, first digit most significant; bit 0 is the lowest bit of the last digit.
std::string ScanMismatchDetail(std::string_view expectedTdo, std::string_view mask,
                               std::string_view captured);

// Reverses the order of the two-digit groups of an even-length value, keeping the digit order
// inside each group: "12FE" gives "FE12"; a value of two digits or fewer is unchanged.
std::string ReverseBytes(std::string_view value);

// Replaces every digit of `target` by the bitwise AND of it and the mask digit at the same
// position; leaves `target` unchanged when the lengths differ. Non-digits read as 0.
void AndMask(std::string_view mask, std::string& target);

// Whether every character of `value` equals the first one; if so `digit` is set to it. False
// for the empty value.
bool UniformDigit(std::string_view value, char& digit);

// Appends the plain sum modulo 256 of the value's digit pairs as two digits: "C3A5" gives
// "C3A568". A lone last digit takes no part in the sum.
void AppendChecksum(std::string& value);
