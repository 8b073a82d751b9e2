#include "managers/progpsd.h"

#include <utility>

#include "hex/hex.h"
#include "managers/scriptline.h"

TProgPsd::TProgPsd(std::string programFolder) : programFolder_(std::move(programFolder)) {}

void TProgPsd::Error(std::string_view text) {
  upload_.Clear();
  StopBusy();
  state_ = Parked;
  TGestionnaire::Error(text);
}

void TProgPsd::Reset() {
  upload_.Clear();
  TGestionnaire::Reset();
  state_ = Idle;
}

void TProgPsd::Step() {
  switch (state_) {
    case Idle: AcceptLine(); break;
    case LoadFile: LoadHexFile(); break;
    case WaitAccepted: WaitForAccepted(); break;
    case WaitErase: WaitForErase(); break;
    case WaitLine: WaitForLine(); break;
    case SendSum: SendChecksum(); break;
    case WaitSum: WaitForChecksum(); break;
    case AskId:
      SendText(CommandWord(kIdentifyLetter));
      state_ = WaitIdAccepted;
      break;
    case WaitIdAccepted: WaitForIdAccepted(); break;
    case WaitId: ReadId(); break;
    case SendF:
      SendText(CommandWord(kFLetter));
      state_ = WaitFDone;
      break;
    case WaitFDone: WaitForFDone(); break;
    case Finish:
      upload_.Clear();
      StopBusy();
      state_ = Idle;
      break;
    case Parked: break;
    case Unused: break;
  }
}

void TProgPsd::AcceptLine() {
  if (Busy()) return;
  ScriptLine line = ParseScriptLine(Command);
  PsdState first;
  switch (line.kind) {
    case CommandKind::ProgramComponent: first = LoadFile; break;
    case CommandKind::IdentifyComponent: first = AskId; break;
    case CommandKind::ComponentFCommand: first = SendF; break;
    default: return;
  }
  if (!IsKeyboardBank(line.component)) return;  // a PROM's line: the JTAG manager's
  fileName_ = std::move(line.file);
  bank_ = HexValue(line.component);
  StartBusy();
  state_ = first;
}

void TProgPsd::LoadHexFile() {
  RetryCount = 0;
  if (!upload_.Load(programFolder_ + fileName_)) {
    Error(programFolder_ + fileName_ + std::string(kFileNotFound));
    return;
  }
  SendText(CommandWord(kProgramLetter));
  state_ = WaitAccepted;
}

void TProgPsd::WaitForAccepted() {
  if (!TakeAck(kUnknown, kInstructionUnknown)) return;
  Info(WithBank("Erase Bank"));
  state_ = WaitErase;
}

void TProgPsd::WaitForErase() {
  if (!TakeAck(kFailed, kEraseFailed)) return;
  SetMaxProgress(upload_.LineCount());
  if (upload_.Empty()) {
    Error(kKeybFileEmpty);  // the device has erased the bank already
    return;
  }
  Info(WithBank("Upload Bank"));
  SendText(upload_.Start());
  state_ = WaitLine;
}

void TProgPsd::WaitForLine() {
  Receive();
  if (BufInStartsWith(kAck)) {
    Consume();
    StepProgress();
    if (const auto next = upload_.Next()) {
      SendText(*next);
    } else {
      state_ = SendSum;
    }
  } else if (BufInStartsWith(kFailed)) {
    Consume();
    Error(kWriteFailed);
  } else if (BufInStartsWith(kResend)) {
    Consume();
    if (CountResend()) SendText(upload_.Last());
  }
}

// Built afresh at every sending, also when the device asked for it again.
void TProgPsd::SendChecksum() {
  Info(WithBank("Verify Bank"));
  const ImageArea area = bank_ == 0 ? kLowerBankArea : kUpperBankArea;
  const uint16_t sum = HexImageSum(upload_.HexLines(), area.first, area.last);
  SendText(MakeHexRecord(kRecordChecksum, 0x0000, WordToHex(sum)) + "\r\n");
  state_ = WaitSum;
}

void TProgPsd::WaitForChecksum() {
  Receive();
  if (BufInStartsWith(kAck)) {
    Consume();
    ClearBufIn();
    state_ = Finish;
  } else if (BufInStartsWith(kFailed)) {
    Consume();
    Error(kChecksumError);
  } else if (BufInStartsWith(kResend)) {
    Consume();
    state_ = SendSum;  // the resend budget is shared with the lines
    CountResend();
  }
}

void TProgPsd::WaitForIdAccepted() {
  if (!AwaitAck(kUnknown, kInstructionUnknown)) return;
  Info("Extract ID Keyb");  // before the "." is consumed
  Consume();
  state_ = WaitId;
}

void TProgPsd::ReadId() {
  Receive();
  if (!DataReplyComplete(BufIn(), kKeyboardIdChars)) return;
  Info("ID Number : " + BufIn().substr(0, kKeyboardIdChars));
  ClearBufIn();
  state_ = Finish;
}

void TProgPsd::WaitForFDone() {
  if (TakeAck(kUnknown, kInstructionUnknown)) state_ = Finish;
}

std::string TProgPsd::CommandWord(char letter) const {
  return {letter, HexDigit(bank_)};
}

std::string TProgPsd::WithBank(std::string_view text) const {
  return std::string(text) + HexDigit(bank_);
}
