#include "managers/progjtag.h"

#include <utility>

#include "managers/datafile.h"
#include "managers/scriptline.h"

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

char TProgJtag::ReplyCode() const {
  constexpr char kCodes[] = {kAck, kFailed, kResend, '\0'};
  const size_t at = BufIn().find_first_of(kCodes);
  return at == std::string::npos ? '\0' : BufIn()[at];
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
  SendText(Text(letter, Target));
  FState = next;
}

// The file is read and translated whole before the command goes out: the device starts
// programming the PROM once it accepts it, and a file that cannot be played to its end would
// leave the PROM half-programmed.
void TProgJtag::BeginTransfer() {
  if (!LoadEffectFile()) return;
  SendText(Text(Slow() ? kSlowProgramLetter : kProgramLetter, Target));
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
  SendText(Text(kProgramLetter, Target));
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
  LinesRead = 0;
  Feed();
}

// Takes lines until one gives a record (comment lines cost no exchange with the device) and
// sends it; with no statement left, sends the end record.
void TProgJtag::Feed() {
  std::string record;
  while (record.empty() && LinesRead < FEffectLines.size()) {
    record = TranslateLine(FEffectLines[LinesRead++], FStatement);
  }
  if (record.empty()) {
    SendText(std::string(kEndRecord) + std::string(kLineEnd));
    FState = WaitEndRecordReply;
  } else if (record == kTranslateError) {
    Error(std::string(kEffectLineError) + LineNumber());
  } else {
    SendText(record + std::string(kLineEnd));
    FState = WaitRecordReply;
  }
}

void TProgJtag::WaitForRecordReply() {
  Receive();
  switch (ReplyCode()) {
    case kAck:
      if (FStatement.DataPending) {
        ConsumeBufIn(kDataGoAhead);
        SendText(FStatement.Tdi);
        FStatement.DataPending = false;
      } else if (FStatement.RecordType & kFlagReadBack) {
        CheckScan();
      } else {
        ClearBufIn();
        StepProgress();
        Feed();
      }
      break;
    case kFailed:
      ClearBufIn();
      Error(std::string(kEffectExecutionError) + LineNumber(),
            "the device answered \"X\" to " + QuotedLine(FEffectLines[LinesRead - 1]));
      break;
    case kResend:
      ClearBufIn();
      // The record of the line read last, translated again.
      if (CountResend()) {
        SendText(TranslateLine(FEffectLines[LinesRead - 1], FStatement) + std::string(kLineEnd));
      }
      break;
    default: break;
  }
}

// The "." or "R" goes out after the buffer is emptied; the verdict on the data comes after
// the "." has gone out.
void TProgJtag::CheckScan() {
  const std::string expected = FStatement.Tdo;  // the check masks it in place
  const ScanCheck check = CheckScanReply(BufIn(), FStatement);
  ClearBufIn();
  if (!check.sumGood) {
    if (CountResend()) SendText(std::string(1, kResend));
    return;
  }
  SendText(std::string(1, kAck));
  FStatement.RecordType = 0;
  if (!check.match) {
    Error(std::string(kEffectExecutionError) + LineNumber(),
          ScanMismatchDetail(expected, FStatement.Mask, check.captured));
  }
}

// The end record is never sent again; every reply to it returns the link to its fast speed.
void TProgJtag::WaitForEndRecordReply() {
  Receive();
  const char code = ReplyCode();
  if (code == '\0') return;
  ClearBufIn();
  SpeedUp();
  if (code == kAck) {
    FState = Done;
  } else if (code == kFailed) {
    Error(kInstructionUnknown, "the device answered \"X\" to the end record");
  } else {
    Error(kTooManyResends);
  }
}

void TProgJtag::WaitForIdentifiers() {
  Receive();
  if (!DataReplyComplete(BufIn(), kPromIdChars)) return;
  Info(std::string(kIdNumber) + ReverseBytes(BufIn().substr(0, kPromIdChars)));
  ClearBufIn();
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

void TProgJtag::Finish() {
  FEffectLines.clear();
  StopBusy();
  FState = Idle;
}
