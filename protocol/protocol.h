#pragma once
// The device's serial dialogue, written down once: the words and tokens the program and the
// device exchange, the line speeds, the JTAG command records, the TAP state codes and the memory
// areas the device sums. The managers speak it, the simulated device answers in it,
// updater-svfprep and the pre-flight check write and read records by it, and the link switches
// between its two speeds. Constants only: no code, no Qt, no state.

#include <cstddef>
#include <cstdint>
#include <string_view>

// --- The line ----------------------------------------------------------------------------------

// Line speeds in bit/s, 8 data bits, no parity, 1 stop bit: the device talks at the fast one,
// except during a slow JTAG transfer.
constexpr int32_t kFastSpeed = 57600;
constexpr int32_t kSlowSpeed = 19200;

// Ends every HEX line, command record, checksum record and the end record; short commands go
// out bare.
constexpr std::string_view kLineEnd = "\r\n";

// --- Replies -----------------------------------------------------------------------------------

// Reply tokens: single characters at the front of what the device sent.
constexpr char kAck = '.';      // command accepted or done
constexpr char kUnknown = 'I';  // the device does not know the command
constexpr char kFailed = 'X';   // the device failed the operation
constexpr char kResend = 'R';   // send the last text again; also the program's answer to a
                                // damaged scan reply
// Resend requests one transfer is served; the next one ends it.
constexpr int kMaxResends = 300;

// A data reply is n characters followed by ".". These are the n of each.
constexpr size_t kIdentReplyChars = 8;  // boot checksum (4 hex digits), identifier (4)
constexpr size_t kKeyboardIdChars = 2;  // the keyboard controller's identification
constexpr size_t kPromIdChars = 16;     // the PROMs' identifiers, low byte first
constexpr size_t kVersionChars = 4;     // a component's version, as "T" reads it

// --- The boot loader's synchronisation ---------------------------------------------------------

// The boot loader's call; the program answers it with the same character.
constexpr char kCall = '%';
// Device type offers: the first, and the one offered each time the device answers "R".
constexpr std::string_view kTypeOffer = "19";
constexpr std::string_view kOtherTypeOffer = "20";

// --- Commands ----------------------------------------------------------------------------------

constexpr std::string_view kProgramBootCommand = "PB";     // erase and write the extended boot area
constexpr std::string_view kResetCommand = "RS";           // reset the device
constexpr std::string_view kNoOperationCommand = "NP";     // what skipped lines become
constexpr std::string_view kFinishCommand = "FI";          // the last command of every run
constexpr std::string_view kGeneralVersionCommand = "UV";  // a version of no component

// Commands of one component: the letter followed by the component's digit (components 0 to 3
// are the keyboard controller's banks, 4 and 5 the two PROMs).
constexpr char kProgramLetter = 'P';      // P0-P3: a bank from HEX lines; P4, P5: JTAG records
constexpr char kSlowProgramLetter = 'S';  // S4, S5: the transfer that follows goes slow
constexpr char kIdentifyLetter = 'D';     // read the identification
constexpr char kFLetter = 'F';            // the device's F command: acknowledged, nothing else
constexpr char kWriteVersionLetter = 'V';
constexpr char kReadVersionLetter = 'T';

constexpr int32_t kFirstProm = 4;  // components 4 and 5 are PROM 1 and PROM 2
constexpr int32_t kLastComponent = 5;

// After "P4"/"P5" (or "S4"/"S5") the program waits this long before it reads any reply: the
// device gets ready meanwhile.
constexpr uint32_t kPauseAfterProgramMs = 1000;

// --- Memory areas ------------------------------------------------------------------------------

// The part of the 64 KiB image whose 16-bit byte sum a checksum record (type 0C) carries.
struct ImageArea {
  uint16_t first;
  uint16_t last;
};
constexpr ImageArea kBootArea{0x4000, 0x5FFF};       // "PB"
constexpr ImageArea kLowerBankArea{0x0000, 0x7FFF};  // bank 0
constexpr ImageArea kUpperBankArea{0x8000, 0xFFFF};  // banks 1, 2 and 3

// --- JTAG transfers ----------------------------------------------------------------------------

// The escape character of a JTAG transfer: ESC "." is the go-ahead for a data block and ends a
// scan reply; inside a scan reply ESC ESC stands for the digits "1B" and ESC "0" for "00".
constexpr char kEsc = '\x1b';
constexpr std::string_view kDataGoAhead = "\x1b.";

// Closes a JTAG transfer.
constexpr std::string_view kEndRecord = ":00000001FF";

// A scan record carries at most this many bits.
constexpr uint32_t kMaxScanBits = 512;

// Type bytes of the JTAG command records.
constexpr uint8_t kRecordSir = 0x02;      // load offset: bit count; data: TDI bytes
constexpr uint8_t kRecordSdr = 0x03;      // load offset: bit count; data: see kFlagRepeat
constexpr uint8_t kRecordRunTest = 0x04;  // data: the clock count, 4 bytes
constexpr uint8_t kRecordState = 0x05;    // data: TAP state codes, gone through in order
constexpr uint8_t kRecordEndIr = 0x06;    // data: where later SIRs end (RESET, IDLE, IRPAUSE)
constexpr uint8_t kRecordEndDr = 0x07;    // data: where later SDRs end (RESET, IDLE, DRPAUSE)
// The low four bits of a type byte name the statement; the high four are the flags of a scan.
constexpr uint8_t kRecordKindBits = 0x0F;
constexpr uint8_t kFlagReadBack = 0x10;    // the device returns the scanned-out bits
constexpr uint8_t kFlagScanBegins = 0x20;  // the registers capture first
constexpr uint8_t kFlagScanEnds = 0x40;    // the scan updates, then goes to its end state
// SDR only: the data is one byte repeated over the whole scan. Without it the data is one byte
// n announcing a data block of n characters (TDI digits and two digits of their byte sum), sent
// after the device's go-ahead.
constexpr uint8_t kFlagRepeat = 0x80;

// TAP controller states by the codes the device knows them by.
enum TapState : uint8_t {
  TapReset = 0x00,
  TapIdle = 0x01,
  TapDrSelect = 0x02,
  TapDrCapture = 0x03,
  TapDrShift = 0x04,
  TapDrExit1 = 0x05,
  TapDrPause = 0x06,
  TapDrExit2 = 0x07,
  TapDrUpdate = 0x08,
  TapIrSelect = 0x09,
  TapIrCapture = 0x0A,
  TapIrShift = 0x0B,
  TapIrExit1 = 0x0C,
  TapIrPause = 0x0D,
  TapIrExit2 = 0x0E,
  TapIrUpdate = 0x0F,
};
constexpr size_t kTapStateCount = 16;
