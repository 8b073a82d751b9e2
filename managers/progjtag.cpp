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
    : ProgramFolder(std::move(programFolder)), Clock(std::move(clock)) {}

void TProgJtag::Park() {
  FEffectLines.clear();
  FState = Failed;
}

void TProgJtag::Reset() {
  FEffectLines.clear();
  TGestionnaire::Reset();
  FState = Idle;
}

void TProgJtag::Step() {
  switch (FState) {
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
      if (TakeAck(kUnknown, kInstructionUnknown)) FState = Done;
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
  FileName = std::move(line.file);
  Target = line.component;
  StartBusy();
  switch (line.kind) {
    case CommandKind::IdentifyComponent: FState = AskIdentifiers; break;
    case CommandKind::ComponentFCommand: FState = SendFCommand; break;
    default: FState = StartTransfer; break;
  }
}

void TProgJtag::SendCommand(char letter, JtagState next) {
  if (SendText(Text(letter, Target))) FState = next;
}

// The file is read and translated whole before the command goes out: the device starts
// programming the PROM once it accepts it, and a file that cannot be played to its end would
// leave the PROM half-programmed.
void TProgJtag::BeginTransfer() {
  if (!LoadEffectFile()) return;
  if (!SendText(Text(Slow() ? kSlowProgramLetter : kProgramLetter, Target))) return;
  SetMaxProgress(static_cast<int32_t>(FEffectLines.size()));
  PauseStart = Clock();
  RetryCount = 0;
  FState = PauseAfterCommand;
}

bool TProgJtag::LoadEffectFile() {
  const std::string path = ProgramFolder + FileName;
  DataFile file = LoadDataFile(ProgramFolder, FileName, DataFileKind::Effect);
  switch (file.read) {
    case TextFileRead::Read: break;
    case TextFileRead::Missing: Error(path + std::string(kFileNotFound), file.why); return false;
    case TextFileRead::Unreadable:
    case TextFileRead::NotAFile:
    case TextFileRead::TooLarge:
      Error(path + std::string(kFileUnreadable), file.why);
      return false;
  }
  if (file.lines.empty()) {
    Error(kEffectFileEmpty);
    return false;
  }
  if (file.problem) {
    Error(std::string(kEffectLineError) + std::to_string(file.problem->line), file.problem->reason);
    return false;
  }
  FEffectLines = std::move(file.lines);
  return true;
}

// Unsigned difference: correct across the clock's wrap at 2^32.
void TProgJtag::WaitForPause() {
  if (Clock() - PauseStart < kPauseAfterProgramMs) return;
  FState = Slow() ? WaitSlowAccepted : WaitProgramAccepted;
}

// The "." that accepted "S<k>" stays in BufIn: it also accepts the "P<k>" that follows.
void TProgJtag::WaitForSlowAccepted() {
  if (!AwaitAck(kUnknown, kInstructionUnknown)) return;
  SpeedDown();
  SendTextKeepingReply(Text(kProgramLetter, Target));
  FState = WaitProgramAccepted;
}

void TProgJtag::WaitForIdAccepted() {
  if (!AwaitAck(kUnknown, kInstructionUnknown)) return;
  Info(kExtractPromIds);  // before the "." is consumed
  Consume();
  FState = WaitIdentifiers;
}

void TProgJtag::WaitForProgramAccepted() {
  if (!AwaitAck(kUnknown, kInstructionUnknown)) return;
  Info(kUpdatingProms);
  Consume();
  TellStep(Target, ComponentStep::EraseBegun);
  LinesRead = 0;
  Feed();
}

// Takes lines until one gives a record (comment lines cost no exchange with the device) and
// sends it; with no statement left, sends the end record.
void TProgJtag::Feed() {
  if (!NothingLeftOver()) return;  // before the next line is read, so the detail names this one
  std::string record;
  while (record.empty() && LinesRead < FEffectLines.size()) {
    record = TranslateLine(FEffectLines[LinesRead++], FStatement);
  }
  if (record.empty()) {
    TellStep(Target, ComponentStep::UploadDone);
    if (SendText(std::string(kEndRecord) + std::string(kLineEnd))) FState = WaitEndRecordReply;
  } else if (record == kTranslateError) {
    Error(std::string(kEffectLineError) + LineNumber());
  } else {
    if (SendText(record + std::string(kLineEnd))) FState = WaitRecordReply;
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
          "the device answered \"X\" to " + QuotedLine(FEffectLines[LinesRead - 1]));
  } else if (BufInStartsWith(kResend)) {
    Consume();
    // The record of the line read last, translated again.
    if (CountResend()) {
      SendText(TranslateLine(FEffectLines[LinesRead - 1], FStatement) + std::string(kLineEnd));
    }
  } else if (FStatement.DataPending) {
    WaitForGoAhead();
  } else if (FStatement.RecordType & kFlagReadBack) {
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
  if (SendText(FStatement.Tdi)) FStatement.DataPending = false;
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
  const std::string expected = FStatement.Tdo;  // the check masks it in place
  const std::string reply = BufIn();
  const ScanCheck check = CheckScanReply(reply, FStatement);
  ConsumeBufIn(reply);
  if (!check.sumGood) {
    if (CountResend()) SendText(std::string(1, kResend));
    return;
  }
  if (!SendText(std::string(1, kAck))) return;
  FStatement.RecordType = 0;
  if (!check.match) {
    Error(std::string(kEffectExecutionError) + LineNumber(),
          ScanMismatchDetail(expected, FStatement.Mask, check.captured));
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
    FState = Done;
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
  FState = Done;
}

bool TProgJtag::Writing() const {
  switch (FState) {
    case PauseAfterCommand:
    case WaitSlowAccepted:
    case WaitProgramAccepted:
    case WaitRecordReply:
    case WaitEndRecordReply: return true;
    default: return false;
  }
}

std::string TProgJtag::SentStep() const {
  if (FState == WaitRecordReply && LinesRead > 0) {
    return "the record of effect-file line " + LineNumber();
  }
  if (FState == WaitEndRecordReply) return "the end record";
  return TGestionnaire::SentStep();
}

void TProgJtag::Finish() {
  if (!NothingLeftOver()) return;
  FEffectLines.clear();
  StopBusy();
  FState = Idle;
}
