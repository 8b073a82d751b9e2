#pragma once
// What the simulated device does besides the plain dialogue: the faults, quirks and timing a
// test asks for. A default-constructed DeviceOptions is a well-behaved device on an unpaced line.
//
// Line numbers count the lines the device receives within one transfer (one "PB"/"P0".."P3"
// upload or one "P4"/"P5" record stream), from 1, every arrival counted: the first HEX line that
// the program sends twice counts twice, a resent line counts again, and the checksum record and
// the end record count as lines too.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QCommandLineParser;

namespace sim {

// Points at which the device answers "X" (the operation failed).
enum class FailPoint : uint8_t {
  DeviceType,    // to every type offer ("19", "20")
  Erase,         // instead of the erase acknowledgement of "PB" and "P0".."P3"
  Line,          // to upload line `line`
  Checksum,      // to the checksum record, whatever its sum
  WriteVersion,  // to the text of "V" and "UV"
  ReadVersion,   // instead of the version that "T" reads
  Record,        // to JTAG record line `line` (the end record included)
};

struct FailRule {
  FailPoint point = FailPoint::Line;
  int line = 0;  // for Line and Record only
};

// The replies (or parts of a reply) in front of which the device can slip a burst of extra
// bytes: a noisy line, or a device that says more than it should.
enum class ReplyPoint : uint8_t {
  Call,          // the boot loader's call "%"
  Answer,        // the reply to the program's "%"
  Type,          // the reply to a type offer (".", "R" or "X")
  Ident,         // the boot checksum and identifier that follow an accepted type offer
  Command,       // the first reply to the command `command` (its "." or "I"); any when empty
  Erase,         // the erase result of "PB", "P0".."P3"
  Line,          // the reply to upload line `line`
  Checksum,      // the reply to the checksum record of an upload
  Text,          // the reply to the text of "V"+k or "UV"
  Version,       // the version that "T"+k reads (or its "X")
  KeyboardId,    // the identification that follows the acceptance of "D0".."D3"
  PromIds,       // the identifiers that follow the acceptance of "D4", "D5"
  Record,        // the reply to JTAG record line `line` (".", "X", "R", go-ahead, scan reply)
  Block,         // the reply to the data block that follows record line `line`
  ScanAccepted,  // the "." once the program has accepted the scan reply to record line `line`
                 // (the last point)
};

// The name --inject gives the point ("call", "line", "scan-accepted", ...).
std::string_view ReplyPointName(ReplyPoint point);
// Whether the point is one line of a transfer, named by Injection::line.
bool NumberedReplyPoint(ReplyPoint point);

// A burst written right in front of one reply, in the same write. Each injection goes out once,
// the first time its point is reached after the device starts.
struct Injection {
  ReplyPoint point = ReplyPoint::Command;
  std::string command;  // Command only: the command word, e.g. "PB" or "V3"
  int line = 0;         // Line, Record, Block and ScanAccepted only
  std::string burst;
};

struct DeviceOptions {
  // Dialogue.
  std::string noise;                      // sent before the first call after each start
  bool resendTypeOffer = false;           // "R" to the offer "19", so the program offers "20"
  std::set<int> resendLines;              // lines answered "R" (the line is not carried out)
  std::vector<FailRule> failures;         // "X" at these points
  std::set<std::string> unknownCommands;  // command words answered "I", e.g. "PB", "V3", "S4"
  std::set<int> damagedScanReplies;       // record lines whose scan reply first goes out with a
                                          // wrong checksum (the program asks again with "R")
  bool escapeScanReplies = true;          // write digit pairs 1B and 00 of scan replies as ESC
                                          // ESC and ESC 0
  std::vector<Injection> injections;      // extra bytes in front of chosen replies
  int hangUpAtLine = 0;  // on receiving this line of a transfer the device closes its end of the
                         // line, as a pulled adapter does (0: never)

  // Contents.
  uint16_t bootChecksum = 0x6A1B;        // raw; the program shows it plus 0xA000, here 0A1B
  uint16_t identifier = 0x0417;          // the device identifier
  std::string keyboardId = "5A";         // two characters, the answer to "D0".."D3"
  std::map<char, std::string> versions;  // version store by component character, for "T"
  int userRegisterBits = 32;             // length of each PROM's user data register

  // Wire.
  bool silent = false;  // reads everything, never writes a byte
  bool split = false;   // replies written one byte per write, splitGapMs apart
  int splitGapMs = 5;
  bool nul = false;   // a NUL byte after every reply
  bool pace = false;  // bytes take their time on the line: 57600 bit/s, 19200 after "S4"/"S5"
  // Bytes cross the line only when the program's end is set to the device's speed; otherwise
  // the device cannot read what it receives, and what it writes arrives garbled.
  bool strictSpeed = false;
  int callIntervalMs = 100;  // the boot loader repeats "%" this often until it is answered
  int textIdleGapMs = 20;    // a version text ends when no byte arrives for this long
  bool record = false;       // keep the times of acknowledgements and line starts (benchmarks)
  bool recordWire = false;   // keep every byte read from and written to the line
};

// The options' command-line form, as updater-devsim reads it with Qt's parser:
//   --demo (the demo device: DemoDeviceOptions(), the others on top of it)
//   --noise TEXT --resend-offer --resend-line N --fail POINT --unknown CMD --damage-scan N
//   --no-escape --boot-checksum HHHH --id HHHH --keyboard-id XX --versions k=TEXT[,k=TEXT...]
//   --user-bits N --silent --split --nul --pace --strict-speed --inject WHERE=TEXT --hang-up N
// POINT is one of type, erase, line:N, checksum, write-version, read-version, record:N.
// WHERE is one of call, answer, type, ident, command[:CMD], erase, line:N, checksum, text,
// version, keyboard-id, prom-ids, record:N, block:N, scan-accepted:N; TEXT may hold the escapes
// \\, \0, \e (ESC), \r, \n and \xHH. --resend-line, --fail, --unknown, --inject and --versions
// may be given more than once.
//
// Adds these options, with their help, to `parser`.
void AddDeviceOptions(QCommandLineParser& parser);
// The device `parser` has read (after AddDeviceOptions and a parse that succeeded); nothing, with
// a message in `error`, for a bad value.
std::optional<DeviceOptions> ReadDeviceOptions(const QCommandLineParser& parser,
                                               std::string* error);
// Reads the words after the program name as updater-devsim does; nothing, with a message in
// `error`, for an option it does not know, a missing or bad value, or a word that is no option.
std::optional<DeviceOptions> ParseDeviceOptions(const std::vector<std::string>& args,
                                                std::string* error);

}  // namespace sim
