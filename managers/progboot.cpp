#include "managers/progboot.h"

#include <utility>

#include "hex/hex.h"

namespace {

constexpr uint16_t kBootChecksumBias = 0xA000;

constexpr std::string_view kBadDeviceType = "Bad type of device !!!";

}  // namespace

TProgBoot::TProgBoot(std::string programFolder) : programFolder_(std::move(programFolder)) {}

void TProgBoot::Error(std::string_view text) {
  upload_.Clear();
  StopBusy();
  state_ = Parked;
  TGestionnaire::Error(text);
}

void TProgBoot::Reset() {
  upload_.Clear();
  TGestionnaire::Reset();
  state_ = Idle;
}

void TProgBoot::Step() {
  switch (state_) {
    case Idle: AcceptLine(); break;
    case WaitCall: WaitForCall(); break;
    case WaitAnswer: WaitForAnswer(); break;
    case WaitType: WaitForType(); break;
    case WaitIdent: ReadIdent(); break;
    case LoadFile: LoadHexFile(); break;
    case WaitAccepted: WaitForAccepted(); break;
    case WaitErase: WaitForErase(); break;
    case WaitLine: WaitForLine(); break;
    case SendSum: SendChecksum(); break;
    case WaitSum: WaitForChecksum(); break;
    case Finish:
      upload_.Clear();
      StopBusy();
      state_ = Idle;
      break;
    case Parked: break;
    case Unused: break;
  }
}

void TProgBoot::AcceptLine() {
  if (Busy()) return;
  ScriptLine line = ParseScriptLine(Command);
  if (line.kind == CommandKind::Synchronise) {
    StartBusy();
    state_ = WaitCall;
  } else if (line.kind == CommandKind::ProgramBoot) {
    line_ = std::move(line);
    StartBusy();
    state_ = LoadFile;
  }
}

// Whatever the device said before its call is noise from its start-up: skip it one character
// per step until the call stands at the front.
void TProgBoot::WaitForCall() {
  Receive();
  if (BufInStartsWith(kCall)) {
    ClearBufIn();
    SendText(std::string_view(&kCall, 1));
    state_ = WaitAnswer;
  } else {
    DropOneCharacter();
  }
}

void TProgBoot::WaitForAnswer() {
  Receive();
  if (BufInStartsWith(kAck)) {
    Consume();
    Info("Verify Device Type");
    SendText(kTypeOffer);
    state_ = WaitType;
  } else {
    DropOneCharacter();
  }
}

void TProgBoot::WaitForType() {
  Receive();
  if (BufInStartsWith(kAck)) {
    Consume();
    state_ = WaitIdent;
  } else if (BufInStartsWith(kResend)) {  // not a transmission error: no budget counted
    Consume();
    SendText(kOtherTypeOffer);
  } else if (BufInStartsWith(kFailed)) {
    Error(kBadDeviceType);
    Consume();
  }
}

void TProgBoot::ReadIdent() {
  Receive();
  if (!DataReplyComplete(BufIn(), kIdentReplyChars)) return;
  const std::string reply = BufIn().substr(0, kIdentReplyChars);
  const std::string identifier = reply.substr(4, 4);
  const uint16_t bootChecksum = static_cast<uint16_t>(HexToWord(reply) + kBootChecksumBias);
  Info("Boot Checksum : " + WordToHex(bootChecksum));
  Info("Device ID : " + identifier);
  SetDeviceID(HexToWord(identifier));
  ClearBufIn();
  state_ = Finish;
}

void TProgBoot::LoadHexFile() {
  RetryCount = 0;
  if (!upload_.Load(programFolder_ + line_.file)) {
    // The whole rest of the line, so the operator sees exactly what the script asked for.
    Error(programFolder_ + line_.arguments + std::string(kFileNotFound));
    return;
  }
  expectedSum_ = line_.text;
  SetMaxProgress(upload_.LineCount() + 2);
  SendText(kProgramBootCommand);
  state_ = WaitAccepted;
}

void TProgBoot::WaitForAccepted() {
  if (!TakeAck(kUnknown, kInstructionUnknown)) return;
  Info("Erase Extended Boot");
  state_ = WaitErase;
}

void TProgBoot::WaitForErase() {
  if (!AwaitAck(kFailed, kEraseFailed)) return;
  StepProgress();
  Consume();
  if (upload_.Empty()) {
    Error(kBootFileEmpty);  // the device has erased the area already
    return;
  }
  Info("Upload Extended Boot");
  SendText(upload_.Start());
  state_ = WaitLine;
}

void TProgBoot::WaitForLine() {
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
    Error(kWriteFailed);
    Consume();
  } else if (BufInStartsWith(kResend)) {
    Consume();
    if (CountResend()) SendText(upload_.Last());
  }
}

void TProgBoot::SendChecksum() {
  Info("Verify Checksum");
  // A checksum text in the script line is sent as written, even when it is not four digits:
  // the device judges it.
  const std::string sum =
      !expectedSum_.empty()
          ? expectedSum_
          : WordToHex(HexImageSum(upload_.HexLines(), kBootArea.first, kBootArea.last));
  SendText(MakeHexRecord(kRecordChecksum, 0x0000, sum) + "\r\n");
  state_ = WaitSum;
}

// Only "." and "X" answer the checksum record: anything else, "R" included, stays in BufIn.
void TProgBoot::WaitForChecksum() {
  Receive();
  if (BufInStartsWith(kAck)) {
    Consume();
    state_ = Finish;
  } else if (BufInStartsWith(kFailed)) {
    Consume();
    Error(kChecksumError);
  }
}

void TProgBoot::DropOneCharacter() {
  if (!BufIn().empty()) Consume();
}
