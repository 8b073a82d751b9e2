#pragma once
// The simulated device's side of the dialogue: bytes from the program in, reply bytes out. No
// I/O and no clock: the caller (PtyServer, or a test) feeds bytes, asks for the boot loader's
// call while Calling(), and ends a version text with EndText() after an idle gap.
//
// The dialogue, as the device sees it (commands arrive bare, records end with "\r\n"):
//   start       the boot loader calls: noise (first call only), "%", again every interval
//   "%"         "."; then the type offer "19" or "20": "." followed by four hex digits of the
//               raw boot checksum, four of the identifier and "."
//   "PB", "P0".."P3"   "." accepted, "." erased (the area all 0xFF); then HEX lines, each "."
//               once written; the 0C checksum record: "." when its sum equals the 16-bit sum
//               of what the device holds in the area (boot 0x4000-0x5FFF, bank 0 0x0000-0x7FFF,
//               banks 1-3 0x8000-0xFFFF), else "X". A record with a wrong checksum: "R".
//   "D0".."D3"  "." then the two-character keyboard identification and "."
//   "D4", "D5"  "." then the two IDCODEs of the chain as sixteen digits, low byte first, "."
//   "F0".."F5", "RS", "NP"   "."
//   "FI"        "."; then the device restarts and calls again
//   "V"+k       "." then the version text: four characters, or fewer ended by an idle gap;
//               "." once stored
//   "T"+k       "." then the four characters stored for k (blank-padded; "0000" when none), "."
//   "UV"        "." then a text ended by an idle gap (or 64 characters): "." once stored
//   "P4", "P5"  "." then JTAG records until the end record ":00000001FF" ("." and back to
//               commands). "S4", "S5": "." and the line goes to 19200 bit/s; the "P4"/"P5" the
//               program sends next is taken without an answer (the program counts the first
//               "." for it). Each record: "." once carried out, "X" when it cannot be, "R" when
//               its checksum is wrong; an SDR announcing a data block: ESC "." then exactly
//               that many characters, then "." (or "R" when the block is damaged); a record
//               that reads back: the scan reply, then "." once the program has answered "."
//               ("R" from the program brings the scan reply again).
//   anything else: "I".
// With DeviceOptions::injections a burst goes out in front of a chosen reply; with hangUpAtLine
// the device stops answering at that line of a transfer and asks to be cut off (HungUp()).
// One thread at a time.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol.h"
#include "sim/jtagchain.h"
#include "sim/jtagplayer.h"
#include "sim/options.h"

namespace sim {

class Device {
 public:
  explicit Device(DeviceOptions options = {});
  Device(const Device&) = delete;  // the player holds on to the chain
  Device& operator=(const Device&) = delete;

  // Power-on: the boot loader calls. Keeps the memories, versions and chain.
  void Restart();

  // Takes one byte from the program; gives what the device answers to it (often nothing).
  std::string Feed(char byte);
  // Feeds every byte and gives all the answers, in order (for tests).
  std::string FeedAll(std::string_view bytes);

  // While the boot loader waits to be answered it calls: Call() gives the call to write now
  // (the noise before the first one after a start).
  bool Calling() const { return state_ == WaitAnswer; }
  std::string Call();
  // Whether a version text has begun and waits for its end, and the end after an idle gap:
  // the text is stored and the answer given.
  bool CollectingText() const { return state_ == VersionText && !text_.empty(); }
  std::string EndText();

  // Whether the device has received the line DeviceOptions::hangUpAtLine names: it answers
  // nothing more, and whoever serves it closes its end of the line.
  bool HungUp() const { return hungUp_; }

  // Whether the next byte begins a line or command (for recording line starts).
  bool AtLineStart() const;
  // The line's speed now: 19200 between the slow switch and the end record, else 57600.
  uint32_t BitRate() const { return slow_ ? kSlowSpeed : kFastSpeed; }

  // The two-character commands received so far, in order ("P4" after "S4" included).
  const std::vector<std::string>& Commands() const { return commands_; }
  // What the device holds, for tests.
  std::string Version(char component) const;
  const std::string& GeneralVersion() const { return generalVersion_; }
  uint16_t AreaSum(int area) const;  // area: 0-3 keyboard banks, kBootArea the boot area
  static constexpr int kBootArea = 4;
  const JtagChain& Chain() const { return chain_; }
  const JtagPlayer& Player() const { return player_; }

  // The device's own verdicts, for tests that check what a run claims against what the device
  // did: "X" and "I" answers it gave (injected bursts are not its verdicts), and lines or
  // records it read and asked for again ("R") that never came again (another line it could read
  // came first, or the transfer ended).
  int Refusals() const { return refusals_; }
  int LostResends() const { return lostResends_; }

 private:
  enum State : uint8_t {
    WaitAnswer,   // the boot loader calls until the program answers "%"
    WaitType,     // the device type offer, two characters
    Command,      // two-character commands
    Upload,       // HEX lines of an area, up to its checksum record
    VersionText,  // the text of "V"+k or "UV"
    SlowProgram,  // the "P4"/"P5" sent after "S4"/"S5" at the slow speed
    Records,      // JTAG command records
    DataBlock,    // the data block of the last SDR record
    ScanAnswer,   // the program's "." or "R" to a scan reply
  };

  std::string OnWaitType(char byte);
  std::string OnCommand(char byte);
  std::string Dispatch(const std::string& command);
  std::string OnUpload(char byte);
  std::string OnVersionText(char byte);
  std::string OnSlowProgram(char byte);
  std::string OnRecords(char byte);
  std::string OnDataBlock(char byte);
  std::string OnScanAnswer(char byte);

  std::string UploadLine(const std::string& line);
  char UploadToken(const std::string& line, ReplyPoint& point);
  std::string RecordLine(const std::string& line);
  std::string RecordReply(const std::string& line);
  std::string AfterScan(JtagPlayer::Result result);
  std::string StoreText();
  void StartTransfer(State state);

  bool Fails(FailPoint point, int line = 0) const;
  // `reply`, with the burst of an injection at this point in front of it the first time.
  std::string At(ReplyPoint point, std::string reply, int line = 0, std::string_view command = {});
  // Counts a line of a transfer; true when the device hangs up on it.
  bool NextLineHangsUp();
  // Collects a line up to "\n" (the "\r" before it dropped); true when it is complete.
  bool CollectLine(char byte);

  DeviceOptions options_;
  State state_ = WaitAnswer;
  bool firstCall_ = true;
  bool slow_ = false;
  bool hungUp_ = false;
  std::vector<bool> injected_;  // by index of options_.injections: gone out since the start
  std::string input_;           // the command, line or block being received
  int lineNumber_ = 0;          // lines received in the current transfer

  // Upload.
  int area_ = kBootArea;
  std::array<std::vector<uint8_t>, 5> memories_;

  // Versions.
  std::string text_;
  char textComponent_ = 0;
  bool generalText_ = false;  // the text of "UV", which belongs to no component
  std::string generalVersion_;

  // JTAG.
  char target_ = '4';
  JtagChain chain_;
  JtagPlayer player_;
  std::string scanReply_;
  std::vector<std::string> commands_;

  // Verdicts.
  void Judged(const std::string& line, std::string_view reply);
  int refusals_ = 0;
  int lostResends_ = 0;
  std::string lastLine_;       // the last line of a transfer received
  bool resendAsked_ = false;  // the device answered "R" to lastLine_
};

}  // namespace sim
