#include "managers/progjtag.h"

#include <filesystem>
#include <utility>

namespace {

// Reads the next line, without its end (CR LF, LF or a lone CR). False at the end of the file
// or on a read error.
bool ReadEffectLine(std::FILE* file, std::string& line) {
  line.clear();
  if (file == nullptr) return false;
  int c = std::getc(file);
  if (c == EOF) return false;
  while (c != EOF && c != '\n' && c != '\r') {
    line += static_cast<char>(c);
    c = std::getc(file);
  }
  if (c == '\r') {
    const int next = std::getc(file);
    if (next != '\n' && next != EOF) std::ungetc(next, file);
  }
  return true;
}

std::string Text(char a, char b) {
  return std::string{a, b};
}

}  // namespace

TProgJtag::TProgJtag(std::string programFolder, MillisecondClock clock)
    : ProgramFolder(std::move(programFolder)), Clock(std::move(clock)) {}

TProgJtag::~TProgJtag() {
  CloseEffectFile();
}

void TProgJtag::Error(std::string_view text) {
  TGestionnaire::Error(text);
  CloseEffectFile();
  StopBusy();
  FState = Failed;
}

void TProgJtag::Reset() {
  TGestionnaire::Reset();
  FState = Idle;
}

void TProgJtag::Step() {
  switch (FState) {
    case Idle: Accept(); break;
    case Failed: break;
    case WaitSlowAccepted: WaitForSlowAccepted(); break;
    case AskIdentifiers: SendCommand(kIdentifyLetter, WaitIdAccepted); break;
    case WaitIdAccepted:
      if (AwaitAck(kUnknown, kInstructionUnknown)) {
        Info(kExtractPromIds);
        Consume();
        FState = WaitIdentifiers;
      }
      break;
    case WaitIdentifiers: WaitForIdentifiers(); break;
    case StartTransfer: BeginTransfer(); break;
    case WaitProgramAccepted: WaitForProgramAccepted(); break;
    case WaitRecordReply: WaitForRecordReply(); break;
    case WaitEndRecordReply: WaitForEndRecordReply(); break;
    case SendF: SendCommand(kFLetter, WaitFAccepted); break;
    case WaitFAccepted:
      if (TakeAck(kUnknown, kInstructionUnknown)) FState = Done;
      break;
    case Done: Finish(); break;
    case PauseAfterCommand: WaitForPause(); break;
  }
}

int32_t TProgJtag::OpenEffectFile(const std::string& path) {
  CloseEffectFile();  // left open by a command the operator stopped
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return kEffectFileMissing;  // a folder too
  EffectFile = std::fopen(path.c_str(), "rb");
  if (EffectFile == nullptr) return kEffectFileUnreadable;
  int32_t count = 0;
  std::string line;
  while (ReadEffectLine(EffectFile, line)) ++count;
  // A read error (a failing disk, a file that vanished) ends the command like a missing file.
  if (std::ferror(EffectFile) || std::fseek(EffectFile, 0, SEEK_SET) != 0) {
    CloseEffectFile();
    return kEffectFileUnreadable;
  }
  return count;
}

void TProgJtag::CloseEffectFile() {
  if (EffectFile != nullptr) std::fclose(EffectFile);
  EffectFile = nullptr;
}

char TProgJtag::ReplyCode() const {
  constexpr char kCodes[] = {kAck, kFailed, kResend, '\0'};
  const size_t at = BufIn().find_first_of(kCodes);
  return at == std::string::npos ? '\0' : BufIn()[at];
}

void TProgJtag::Accept() {
  if (Busy()) return;
  ScriptLine line = ParseScriptLine(Command);
  JtagState first;
  switch (line.kind) {
    case CommandKind::IdentifyComponent: first = AskIdentifiers; break;
    case CommandKind::ProgramComponent: first = StartTransfer; break;
    case CommandKind::ComponentFCommand: first = SendF; break;
    default: return;
  }
  if (!IsProm(line.component)) return;  // a keyboard bank's line: the keyboard manager's
  FileName = std::move(line.file);
  Target = line.component;
  StartBusy();
  FState = first;
}

void TProgJtag::SendCommand(char letter, JtagState next) {
  SendText(Text(letter, Target));
  FState = next;
}

// The command goes out before the file is looked up: with a missing file it has been sent
// when the error is reported.
void TProgJtag::BeginTransfer() {
  SendText(Text(Slow() ? kSlowProgramLetter : kProgramLetter, Target));
  const std::string path = ProgramFolder + FileName;
  LineCount = OpenEffectFile(path);
  if (LineCount == kEffectFileMissing) return Error(path + std::string(kFileNotFound));
  if (LineCount == kEffectFileUnreadable) return Error(path + std::string(kFileUnreadable));
  SetMaxProgress(LineCount);
  PauseStart = Clock();
  RetryCount = 0;
  FState = PauseAfterCommand;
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

void TProgJtag::WaitForProgramAccepted() {
  if (!AwaitAck(kUnknown, kInstructionUnknown)) return;
  Info(kUpdatingProms);
  Consume();
  LinesRead = 0;
  if (LineCount == 0) return Error(kEffectFileEmpty);
  Feed();
}

// Reads lines until one gives a record (comment lines cost no exchange with the device) and
// sends it; with no statement left, sends the end record.
void TProgJtag::Feed() {
  std::string record;
  while (record.empty() && LinesRead < LineCount) {
    ++LinesRead;
    if (!ReadEffectLine(EffectFile, EffectLine)) {
      record = kTranslateError;  // the file shrank or failed since it was counted
      break;
    }
    record = TranslateLine(EffectLine, FStatement);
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
      Error(std::string(kEffectExecutionError) + LineNumber());
      break;
    case kResend:
      ClearBufIn();
      if (CountResend()) SendText(TranslateLine(EffectLine, FStatement) + std::string(kLineEnd));
      break;
    default: break;
  }
}

// The "." or "R" goes out after the buffer is emptied; the verdict on the data comes after
// the "." has gone out.
void TProgJtag::CheckScan() {
  const ScanCheck check = CheckScanReply(BufIn(), FStatement);
  ClearBufIn();
  if (!check.sumGood) {
    if (CountResend()) SendText(std::string(1, kResend));
    return;
  }
  SendText(std::string(1, kAck));
  FStatement.RecordType = 0;
  if (!check.match) Error(std::string(kEffectExecutionError) + LineNumber());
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
    Error(kInstructionUnknown);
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

void TProgJtag::Finish() {
  CloseEffectFile();
  StopBusy();
  FState = Idle;
}
