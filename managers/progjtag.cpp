#include "managers/progjtag.h"

#include <utility>

#include "hex/hex.h"

#include "managers/datafile.h"
#include "managers/scriptline.h"
#include "managers/text.h"

namespace {

std::string Text(char a, char b) {
  return std::string{a, b};
}

}  // namespace

TProgJtag::TProgJtag(std::string programFolder, MillisecondClock clock)
    : programFolder_(std::move(programFolder)), clock_(std::move(clock)) {}

void TProgJtag::Park() {
  effectLines_.clear();
  state_ = Failed;
}

void TProgJtag::Reset() {
  effectLines_.clear();
  TGestionnaire::Reset();
  state_ = Idle;
}

void TProgJtag::Step() {
  switch (state_) {
    case Idle: Accept(); break;
    case Failed: break;
    case WaitSlowAccepted: WaitForSlowAccepted(); break;
    case AskIdentifiers: SendCommand(kIdentifyLetter, WaitIdAccepted); break;
    case WaitIdAccepted: WaitForIdAccepted(); break;
    case WaitIdentifiers: WaitForIdentifiers(); break;
    case StartTransfer: BeginTransfer(); break;
    case WaitProgramAccepted: WaitForProgramAccepted(); break;
    case WaitRecordReply: WaitForRecordReply(); break;
    case WaitEndRecordReply: WaitForEndRecordReply(); break;
    case SendFCommand: SendCommand(kFLetter, WaitFCommandAccepted); break;
    case WaitFCommandAccepted:
      if (TakeAck(kUnknown, kInstructionUnknown)) state_ = Done;
      break;
    case Done: Finish(); break;
    case PauseAfterCommand: WaitForPause(); break;
  }
}

void TProgJtag::Accept() {
  if (Busy()) return;
  ScriptLine line = ParseScriptLine(Command);
  // A keyboard bank's line is the keyboard manager's.
  if (!IsComponentCommand(line.kind) || !IsProm(line.component)) return;
  fileName_ = std::move(line.file);
  Target = line.component;
  StartBusy();
  switch (line.kind) {
    case CommandKind::IdentifyComponent: state_ = AskIdentifiers; break;
    case CommandKind::ComponentFCommand: state_ = SendFCommand; break;
    default: state_ = StartTransfer; break;
  }
}

void TProgJtag::SendCommand(char letter, JtagState next) {
  if (SendText(Text(letter, Target))) state_ = next;
}

// The file is read and translated whole before the command goes out: the device starts
// programming the PROM once it accepts it, and a file that cannot be played to its end would
// leave the PROM half-programmed.
void TProgJtag::BeginTransfer() {
  if (!LoadEffectFile()) return;
  if (!SendText(Text(Slow() ? kSlowProgramLetter : kProgramLetter, Target))) return;
  TellStep(Target, ComponentStep::WriteAsked);
  SetMaxProgress(static_cast<int32_t>(effectLines_.size()));
  pauseStart_ = clock_();
  RetryCount = 0;
  state_ = PauseAfterCommand;
}

bool TProgJtag::LoadEffectFile() {
  const std::string path = programFolder_ + fileName_;
  DataFile file = LoadFile(programFolder_, fileName_, DataFileKind::Effect);
  switch (file.read) {
    case TextFileRead::Read: break;
    case TextFileRead::Missing: Error(path + std::string(kFileNotFound), file.why); return false;
    case TextFileRead::Unreadable:
    case TextFileRead::NotAFile:
    case TextFileRead::TooLarge: Error(path + std::string(kFileUnreadable), file.why); return false;
  }
  if (file.lines.empty()) {
    Error(kEffectFileEmpty);
    return false;
  }
  if (file.problem) {
    Error(std::string(kEffectLineError) + std::to_string(file.problem->line), file.problem->reason);
    return false;
  }
  effectLines_ = std::move(file.lines);
  return true;
}

// Unsigned difference: correct across the clock's wrap at 2^32.
void TProgJtag::WaitForPause() {
  if (clock_() - pauseStart_ < kPauseAfterProgramMs) return;
  state_ = Slow() ? WaitSlowAccepted : WaitProgramAccepted;
}

// The "." that accepted "S<k>" stays in BufIn: it also accepts the "P<k>" that follows.
void TProgJtag::WaitForSlowAccepted() {
  if (Refused()) return;
  SpeedDown();
  SendTextKeepingReply(Text(kProgramLetter, Target));
  state_ = WaitProgramAccepted;
}

void TProgJtag::WaitForIdAccepted() {
  if (!AwaitAck(kUnknown, kInstructionUnknown)) return;
  Info(kExtractPromIds);  // before the "." is consumed
  Consume();
  state_ = WaitIdentifiers;
}

void TProgJtag::WaitForProgramAccepted() {
  if (Refused()) return;
  Info(kUpdatingProms);
  Consume();
  TellStep(Target, ComponentStep::EraseBegun);
  LinesRead = 0;
  Feed();
}

// False once the device has accepted the command under way; true while its answer is awaited
// and when it refused it, an "I" telling that the PROM was left as it was.
bool TProgJtag::Refused() {
  Receive();
  if (BufInStartsWith(kUnknown)) TellStep(Target, ComponentStep::WriteRefused);
  return !AwaitAck(kUnknown, kInstructionUnknown);
}

// Takes lines until one gives a record (comment lines cost no exchange with the device) and
// sends it; with no statement left, sends the end record.
void TProgJtag::Feed() {
  if (!NothingLeftOver()) return;  // before the next line is read, so the detail names this one
  std::string record;
  while (record.empty() && LinesRead < effectLines_.size()) {
    record = TranslateLine(effectLines_[LinesRead++], statement_);
  }
  if (record.empty()) {
    TellStep(Target, ComponentStep::UploadDone);
    if (SendText(std::string(kEndRecord) + std::string(kLineEnd))) state_ = WaitEndRecordReply;
  } else if (record == kTranslateError) {
    Error(std::string(kEffectLineError) + LineNumber());
  } else {
    if (SendText(record + std::string(kLineEnd))) state_ = WaitRecordReply;
  }
}

// Each record takes one reply token at the front of BufIn; a record with a data block first takes
// the go-ahead (ESC "."), and a read-back record its scan reply (ending in ESC ".") before the
// program's "." or "R". Anything else, or anything after the reply, is a reply where none was
// due.
void TProgJtag::WaitForRecordReply() {
  Receive();
  if (BufIn().empty()) return;
  if (BufInStartsWith(kFailed)) {
    Consume();
    Error(std::string(kEffectExecutionError) + LineNumber(),
          "the device answered \"X\" to " + QuotedLine(effectLines_[LinesRead - 1]));
  } else if (BufInStartsWith(kResend)) {
    Consume();
    // The record of the line read last, translated again.
    if (CountResend()) {
      SendText(TranslateLine(effectLines_[LinesRead - 1], statement_) + std::string(kLineEnd));
    }
  } else if (statement_.DataPending) {
    WaitForGoAhead();
  } else if (statement_.RecordType & kFlagReadBack) {
    WaitForScanReply();
  } else if (BufInStartsWith(kAck)) {
    Consume();
    StepProgress();
    Feed();
  } else {
    UnexpectedReply(BufIn(), "\".\", \"X\" or \"R\"");
  }
}

void TProgJtag::WaitForGoAhead() {
  const std::string_view received = BufIn();
  if (received.size() < kDataGoAhead.size() && kDataGoAhead.starts_with(received)) return;
  if (!received.starts_with(kDataGoAhead)) {
    return UnexpectedReply(BufIn(), "ESC and \".\" (go ahead with the data), \"X\" or \"R\"");
  }
  ConsumeBufIn(kDataGoAhead);
  if (SendText(statement_.Tdi)) statement_.DataPending = false;
}

// A damaged scan reply is asked for again ("R"), but a reply token inside one is no damage: it
// is an answer the device gave to something else, and asking again would hide it.
void TProgJtag::WaitForScanReply() {
  constexpr char kTokens[] = {kFailed, kResend, kUnknown, '\0'};
  const size_t end = BufIn().find(kAck);
  const bool tokenInside = BufIn().find_first_of(kTokens) < end;
  if (end == std::string::npos && !tokenInside) return;
  if (tokenInside || end == 0 || BufIn()[end - 1] != kEsc || end + 1 != BufIn().size()) {
    return UnexpectedReply(BufIn(), "a scan reply ending in ESC and \".\"");
  }
  CheckScan();
}

// The "." or "R" goes out once the reply is taken; the verdict on the data comes after the "."
// has gone out.
void TProgJtag::CheckScan() {
  const std::string expected = statement_.Tdo;  // the check masks it in place
  const std::string reply = BufIn();
  const ScanCheck check = CheckScanReply(reply, statement_);
  ConsumeBufIn(reply);
  if (!check.sumGood) {
    if (CountResend()) SendText(std::string(1, kResend));
    return;
  }
  if (!SendText(std::string(1, kAck))) return;
  statement_.RecordType = 0;
  if (!check.match) {
    Error(std::string(kEffectExecutionError) + LineNumber(),
          ScanMismatchDetail(expected, statement_.Mask, check.captured));
  }
}

// The end record is never sent again; every reply to it returns the link to its fast speed.
void TProgJtag::WaitForEndRecordReply() {
  Receive();
  if (BufIn().empty()) return;
  const char code = BufIn()[0];
  if (code != kAck && code != kFailed && code != kResend) {
    return UnexpectedReply(BufIn(), "\".\", \"X\" or \"R\"");
  }
  Consume();
  SpeedUp();
  if (code == kAck) {
    TellStep(Target, ComponentStep::Verified);
    state_ = Done;
  } else if (code == kFailed) {
    Error(kInstructionUnknown, "the device answered \"X\" to the end record");
  } else {
    Error(kTooManyResends);
  }
}

void TProgJtag::WaitForIdentifiers() {
  Receive();
  switch (DataReplyState(kPromIdChars)) {
    case DataReply::Incomplete: return;
    case DataReply::Malformed: return UnexpectedReply(BufIn(), "16 hexadecimal digits and \".\"");
    case DataReply::Complete: break;
  }
  const std::string ids = ReverseBytes(BufIn().substr(0, kPromIdChars));
  Info(std::string(kIdNumber) + ids);
  Tell(ManagerFact::Of(ManagerFact::Kind::PromsIdentified, ids));
  ConsumeBufIn(BufIn().substr(0, kPromIdChars + 1));
  state_ = Done;
}

bool TProgJtag::Writing() const {
  switch (state_) {
    case PauseAfterCommand:
    case WaitSlowAccepted:
    case WaitProgramAccepted:
    case WaitRecordReply:
    case WaitEndRecordReply: return true;
    default: return false;
  }
}

std::string TProgJtag::SentStep() const {
  if (state_ == WaitRecordReply && LinesRead > 0) {
    return "the record of effect-file line " + LineNumber();
  }
  if (state_ == WaitEndRecordReply) return "the end record";
  return TGestionnaire::SentStep();
}

void TProgJtag::Finish() {
  if (!NothingLeftOver()) return;
  effectLines_.clear();
  StopBusy();
  state_ = Idle;
}
