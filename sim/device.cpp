/*
 * Runs Device as a byte-at-a-time state machine: Feed hands each byte to the handler for state_,
 * and two-character commands reach Dispatch, which starts an upload, a JTAG transfer or a version
 * text by moving state_. Upload lines write into memories_[area_] and end with a checksum record
 * compared against AreaSum; JTAG records go to player_, which works on chain_ and may call for a
 * data block or send a scan reply. Every reply passes through At, which counts refusals and puts
 * the first matching injection's burst in front, while Fails consults the failure rules and Judged
 * tracks lines asked for again.
 */
#include "sim/device.h"

#include <algorithm>
#include <utility>

#include "hex/hex.h"

namespace sim {

namespace {

// The longest "UV" text; a component's version text ends after kVersionChars instead.
constexpr size_t kGeneralTextLimit = 64;

// Keyboard banks 0-3, then the boot area: the ranges the checksum record covers.
constexpr std::array<ImageArea, 5> kAreas = {
    {kLowerBankArea, kUpperBankArea, kUpperBankArea, kUpperBankArea, kBootArea}};

std::string Reply(char token) {
  return std::string(1, token);
}

// A record line as the device's receiver takes it: read strictly, with a good checksum. Gives
// nothing for a damaged line.
std::optional<HexRecord> ReceiveRecord(std::string_view line) {
  // A parse failure and a bad checksum both give nothing, and callers answer either with "R".
  const auto strict = ParseStrictRecord(line);
  if (!strict || !strict->checksumGood) return std::nullopt;
  return strict->record;
}

}  // namespace

Device::Device(DeviceOptions options)
    : options_(std::move(options)),
      injected_(options_.injections.size(), false),
      chain_(options_.userRegisterBits),
      player_(chain_) {
  // Each area holds a full 64 KiB of erased 0xFF bytes, so a record's offset indexes its memory
  // directly.
  for (auto& memory : memories_) memory.assign(0x10000, 0xFF);
}

// Memories, versions, commands, hungUp_ and the verdict counters are kept; injected_ is cleared so
// each injection can fire once more in the new run.
void Device::Restart() {
  injected_.assign(options_.injections.size(), false);
  state_ = WaitAnswer;
  firstCall_ = true;
  slow_ = false;
  input_.clear();
  text_.clear();
}

std::string Device::Call() {
  std::string call;
  if (firstCall_) call = options_.noise;
  firstCall_ = false;
  return call + At(ReplyPoint::Call, Reply(kCall));
}

std::string Device::FeedAll(std::string_view bytes) {
  std::string replies;
  for (const char byte : bytes) replies += Feed(byte);
  return replies;
}

std::string Device::Feed(char byte) {
  // Once hung up every byte is swallowed; nothing here clears hungUp_.
  if (hungUp_) return {};
  switch (state_) {
    case WaitAnswer:
      if (byte != kCall) return {};  // a boot loader listens only for the answer to its call
      state_ = WaitType;
      input_.clear();
      return At(ReplyPoint::Answer, Reply(kAck));
    case WaitType: return OnWaitType(byte);
    case Command: return OnCommand(byte);
    case Upload: return OnUpload(byte);
    case VersionText: return OnVersionText(byte);
    case SlowProgram: return OnSlowProgram(byte);
    case Records: return OnRecords(byte);
    case DataBlock: return OnDataBlock(byte);
    case ScanAnswer: return OnScanAnswer(byte);
  }
  return {};
}

// A scan answer is a single byte, so every byte in ScanAnswer starts afresh; a version text has
// begun once text_ holds a byte.
bool Device::AtLineStart() const {
  switch (state_) {
    case WaitAnswer: return true;
    case VersionText: return text_.empty();
    case ScanAnswer: return true;
    default: return input_.empty();
  }
}

std::string Device::OnWaitType(char byte) {
  input_ += byte;
  if (input_.size() < 2) return {};
  const std::string offer = std::exchange(input_, {});
  // The failure rule wins over everything, then a resend when the offer is kTypeOffer and
  // resendTypeOffer is set, then the check that the offer is one of the two known ones.
  if (Fails(FailPoint::DeviceType)) return At(ReplyPoint::Type, Reply(kFailed));
  if (offer == kTypeOffer && options_.resendTypeOffer) return At(ReplyPoint::Type, Reply(kResend));
  if (offer != kTypeOffer && offer != kOtherTypeOffer) return At(ReplyPoint::Type, Reply(kFailed));
  state_ = Command;
  return At(ReplyPoint::Type, Reply(kAck)) +
         At(ReplyPoint::Ident,
            WordToHex(options_.bootChecksum) + WordToHex(options_.identifier) + kAck);
}

std::string Device::OnCommand(char byte) {
  // Line ends and NULs between commands are not part of any command.
  if (input_.empty() && (byte == '\r' || byte == '\n' || byte == '\0')) return {};
  input_ += byte;
  if (input_.size() < 2) return {};
  return Dispatch(std::exchange(input_, {}));
}

std::string Device::Dispatch(const std::string& command) {
  commands_.push_back(command);
  // The first reply to the command: its acceptance, or "I".
  auto first = [&](char token) { return At(ReplyPoint::Command, Reply(token), 0, command); };
  // Commands listed in unknownCommands are refused before their letters are looked at.
  if (options_.unknownCommands.count(command)) return first(kUnknown);
  const char letter = command[0];
  const char digit = command[1];
  const bool bank = digit >= '0' && digit <= '3';
  const bool prom = digit == '4' || digit == '5';

  if (command == kProgramBootCommand || (letter == kProgramLetter && bank)) {
    // Banks take the digit as area number 0 to 3; "PB" takes kBootArea, 4.
    area_ = command == kProgramBootCommand ? kBootArea : digit - '0';
    // The whole 64 KiB is erased before the failure rule is checked, so a failed erase still
    // leaves the area blank, and the device stays in Command.
    std::fill(memories_[area_].begin(), memories_[area_].end(), 0xFF);
    if (Fails(FailPoint::Erase)) return first(kAck) + At(ReplyPoint::Erase, Reply(kFailed));
    StartTransfer(Upload);
    return first(kAck) + At(ReplyPoint::Erase, Reply(kAck));
  }
  if (letter == kProgramLetter && prom) {
    target_ = digit;
    StartTransfer(Records);
    return first(kAck);
  }
  if (letter == kSlowProgramLetter && prom) {
    target_ = digit;
    StartTransfer(SlowProgram);
    slow_ = true;  // the "." below still goes out at the fast speed: the caller read the rate
    return first(kAck);
  }
  if (letter == kIdentifyLetter && bank) {
    return first(kAck) + At(ReplyPoint::KeyboardId, options_.keyboardId + kAck);
  }
  if (letter == kIdentifyLetter && prom) {
    // Both IDCODEs as a 64-bit scan value, low byte first like scan data.
    std::string digits;
    for (int i = 0; i < 8; ++i) digits += ByteToHex((JtagChain::ChainIdCode() >> (8 * i)) & 0xFF);
    return first(kAck) + At(ReplyPoint::PromIds, digits + kAck);
  }
  if ((letter == kFLetter && (bank || prom)) || command == kResetCommand ||
      command == kNoOperationCommand) {
    return first(kAck);
  }
  if (command == kFinishCommand) {
    // The answer is built, and any injection for it marked, before Restart clears injected_ and
    // returns to WaitAnswer.
    const std::string reply = first(kAck);
    Restart();  // the run is over; the next one starts with the boot loader's call
    return reply;
  }
  if (letter == kWriteVersionLetter || command == kGeneralVersionCommand) {
    // For "UV" the text goes to generalVersion_ rather than to a component.
    generalText_ = command == kGeneralVersionCommand;
    textComponent_ = digit;
    text_.clear();
    state_ = VersionText;
    return first(kAck);
  }
  if (letter == kReadVersionLetter) {
    if (Fails(FailPoint::ReadVersion)) return first(kAck) + At(ReplyPoint::Version, Reply(kFailed));
    return first(kAck) + At(ReplyPoint::Version, Version(digit) + kAck);
  }
  return first(kUnknown);
}

void Device::StartTransfer(State state) {
  // resendAsked_ still set means the last readable line of the previous transfer got "R" and its
  // repeat never came.
  if (resendAsked_) ++lostResends_;  // the last transfer ended without the line it asked for
  resendAsked_ = false;
  lastLine_.clear();
  state_ = state;
  lineNumber_ = 0;
  input_.clear();
}

bool Device::CollectLine(char byte) {
  if (byte != '\n') {
    input_ += byte;
    return false;
  }
  // Dropping a trailing "\r" makes lines ended by "\r\n" and by "\n" alike.
  if (!input_.empty() && input_.back() == '\r') input_.pop_back();
  return true;
}

std::string Device::OnUpload(char byte) {
  if (!CollectLine(byte)) return {};
  return UploadLine(std::exchange(input_, {}));
}

std::string Device::UploadLine(const std::string& line) {
  // Counting comes first, so the line the device hangs up on gets no answer and is not judged.
  if (NextLineHangsUp()) return {};
  ReplyPoint point = ReplyPoint::Line;
  const char token = UploadToken(line, point);
  Judged(line, Reply(token));
  return At(point, Reply(token), lineNumber_);
}

// Only a line the device could read counts: one damaged on the way (or by a program out of step)
// was never a line the program sent, and the program cannot send it again.
void Device::Judged(const std::string& line, std::string_view reply) {
  if (!ReceiveRecord(line)) return;
  // After "R" to line A, a readable line B other than A means A's repeat was lost: A, "R", B
  // counts one.
  if (resendAsked_ && line != lastLine_) ++lostResends_;
  lastLine_ = line;
  resendAsked_ = reply == Reply(kResend);
}

// The answer to one upload line; `point` becomes Checksum for the checksum record.
char Device::UploadToken(const std::string& line, ReplyPoint& point) {
  // Every received line raises lineNumber_, so the repeat of a line listed here carries the next
  // number and is judged afresh.
  if (options_.resendLines.count(lineNumber_)) return kResend;
  // Lines not starting with ':' are accepted without writing anything.
  if (line.empty() || line[0] != ':') return kAck;  // not a record: nothing to write
  const auto record = ReceiveRecord(line);
  if (!record) return kResend;
  if (record->type == kRecordChecksum) {
    point = ReplyPoint::Checksum;
    // The checksum record ends the upload whether its answer is "." or "X".
    state_ = Command;
    const bool good = record->length == 2 && !Fails(FailPoint::Checksum) &&
                      HexToWord(line.substr(9)) == AreaSum(area_);
    return good ? kAck : kFailed;
  }
  // A failure rule on this line ends the transfer: the device goes back to commands.
  if (Fails(FailPoint::Line, lineNumber_)) {
    state_ = Command;
    return kFailed;
  }
  if (record->type == kRecordData) {
    auto& memory = memories_[area_];
    // Bytes whose address would pass 0xFFFF are dropped rather than written.
    for (size_t k = 0; k < record->data.size() && record->offset + k < memory.size(); ++k) {
      memory[record->offset + k] = static_cast<uint8_t>(record->data[k]);
    }
  }
  return kAck;
}

bool Device::NextLineHangsUp() {
  ++lineNumber_;
  if (lineNumber_ == options_.hangUpAtLine) hungUp_ = true;
  return hungUp_;
}

uint16_t Device::AreaSum(int area) const {
  const auto& memory = memories_[area];
  unsigned sum = 0;
  // The sum runs over the area's inclusive range and keeps the low 16 bits: 0x8000 erased bytes
  // sum to 0x7F8000, which gives 0x8000.
  for (unsigned a = kAreas[area].first; a <= kAreas[area].last; ++a) sum += memory[a];
  return static_cast<uint16_t>(sum);
}

std::string Device::OnVersionText(char byte) {
  text_ += byte;
  const size_t limit = generalText_ ? kGeneralTextLimit : kVersionChars;
  // Below the limit the text waits for more bytes or for EndText after an idle gap.
  if (text_.size() < limit) return {};
  return StoreText();
}

std::string Device::EndText() {
  if (!CollectingText()) return {};
  return StoreText();
}

std::string Device::StoreText() {
  // The state returns to Command before the failure check, so a failed store also ends the text
  // and discards it.
  state_ = Command;
  const std::string text = std::exchange(text_, {});
  if (Fails(FailPoint::WriteVersion)) return At(ReplyPoint::Text, Reply(kFailed));
  if (generalText_) {
    generalVersion_ = text;
  } else {
    // Stored in options_.versions, where Version reads it, so a later "T" gives back what "V"
    // wrote.
    options_.versions[textComponent_] = text;
  }
  return At(ReplyPoint::Text, Reply(kAck));
}

std::string Device::Version(char component) const {
  const auto found = options_.versions.find(component);
  if (found == options_.versions.end()) return "0000";
  // Cut or blank-padded to kVersionChars: with four, "12" becomes "12" and two spaces.
  std::string version = found->second.substr(0, kVersionChars);
  version.resize(kVersionChars, ' ');
  return version;
}

std::string Device::OnSlowProgram(char byte) {
  input_ += byte;
  if (input_.size() < 2) return {};
  const std::string command = std::exchange(input_, {});
  commands_.push_back(command);
  // Only the "P" for the target named by "S" is taken: after "S4", "P5" leaves the slow speed and
  // gets "I".
  if (command == std::string{kProgramLetter, target_}) {
    state_ = Records;  // no answer: the program takes the "." it had for "S" as this one's
    return {};
  }
  slow_ = false;
  state_ = Command;
  // This "I" does not pass through At, so it is counted here.
  ++refusals_;
  return Reply(kUnknown);
}

std::string Device::OnRecords(char byte) {
  if (!CollectLine(byte)) return {};
  return RecordLine(std::exchange(input_, {}));
}

std::string Device::RecordLine(const std::string& line) {
  if (NextLineHangsUp()) return {};
  const std::string reply = RecordReply(line);
  Judged(line, reply);
  return At(ReplyPoint::Record, reply, lineNumber_);
}

std::string Device::RecordReply(const std::string& line) {
  if (options_.resendLines.count(lineNumber_)) return Reply(kResend);
  const auto record = ReceiveRecord(line);
  if (!record) return Reply(kResend);
  if (Fails(FailPoint::Record, lineNumber_)) return Reply(kFailed);
  // The end record is checked after the strict read and the failure rule, so it can itself be
  // refused or asked for again.
  if (line == kEndRecord) {
    slow_ = false;  // after this "." (still at the slow speed) the line is fast again
    state_ = Command;
    return Reply(kAck);
  }
  const JtagPlayer::Result result = player_.Play(*record);
  if (result == JtagPlayer::Result::WantsData) {
    state_ = DataBlock;
    // The block that follows is read raw in DataBlock: exactly DataLength characters, with no line
    // end.
    return std::string(kDataGoAhead);
  }
  return AfterScan(result);
}

std::string Device::OnDataBlock(char byte) {
  input_ += byte;
  if (input_.size() < player_.DataLength()) return {};
  // Back to Records before the verdict, so after a damaged block the record itself comes next.
  state_ = Records;
  const JtagPlayer::Result result = player_.PlayData(std::exchange(input_, {}));
  // A damaged block: the program sends the record again, and the block after the next go-ahead.
  if (result == JtagPlayer::Result::DamagedData)
    return At(ReplyPoint::Block, Reply(kResend), lineNumber_);
  return At(ReplyPoint::Block, AfterScan(result), lineNumber_);
}

std::string Device::AfterScan(JtagPlayer::Result result) {
  if (result == JtagPlayer::Result::Failed) return Reply(kFailed);
  if (!player_.ReadBack()) return Reply(kAck);
  state_ = ScanAnswer;
  // The undamaged reply is kept in scanReply_, so when a listed line's damaged copy goes out, the
  // program's "R" brings a good one.
  scanReply_ = ScanReply(player_.Captured(), options_.escapeScanReplies);
  if (options_.damagedScanReplies.count(lineNumber_)) {
    return ScanReply(player_.Captured(), options_.escapeScanReplies, true);
  }
  return scanReply_;
}

std::string Device::OnScanAnswer(char byte) {
  if (byte == kResend) return scanReply_;
  // Bytes other than "." and "R" are ignored while the scan reply waits.
  if (byte != kAck) return {};
  state_ = Records;
  return At(ReplyPoint::ScanAccepted, Reply(kAck), lineNumber_);
}

std::string Device::At(ReplyPoint point, std::string reply, int line, std::string_view command) {
  // Only the device's own verdict is compared, before any burst is added, so bursts never count as
  // refusals.
  if (reply == Reply(kFailed) || reply == Reply(kUnknown)) ++refusals_;
  for (size_t i = 0; i < options_.injections.size(); ++i) {
    const Injection& injection = options_.injections[i];
    // Each injection fires once per run, and the first matching one in order is the only burst on
    // this reply.
    if (injected_[i] || injection.point != point) continue;
    if (NumberedReplyPoint(point) && injection.line != line) continue;
    if (!injection.command.empty() && injection.command != command) continue;
    injected_[i] = true;
    return injection.burst + reply;
  }
  return reply;
}

// A rule matches only when both its point and its line equal these; points checked without a line
// pass 0.
bool Device::Fails(FailPoint point, int line) const {
  return std::any_of(options_.failures.begin(), options_.failures.end(), [&](const FailRule& rule) {
    return rule.point == point && rule.line == line;
  });
}

}  // namespace sim
