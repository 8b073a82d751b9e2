#include "managers/progboot.h"

#include <utility>

#include "hex/hex.h"
#include "managers/scriptline.h"

namespace {

// The device reports its raw boot checksum; the operator is shown it less the loader's bias.
constexpr uint16_t kBootChecksumBias = 0xA000;

constexpr UploadRules kBootUpload = {
    .states = UploadStatesOf<TProgBoot>(),
    .emptyFile = kBootFileEmpty,
    .eraseIsAStep = true,
    .reportWriteFailureFirst = true,
    .checksumAnswersResend = false,
};

}  // namespace

TProgBoot::TProgBoot(std::string programFolder)
    : THexUploader(kBootUpload), programFolder_(std::move(programFolder)) {}

void TProgBoot::Step() {
  if (StepUpload()) return;  // "PB" from LoadFile to WaitSum, and Finish
  switch (State()) {
    case Idle: AcceptLine(); break;
    case WaitCall: WaitForCall(); break;
    case WaitAnswer: WaitForAnswer(); break;
    case WaitType: WaitForType(); break;
    case WaitIdent: ReadIdent(); break;
    case Parked: break;
    default: break;  // the upload's, stepped above
  }
}

void TProgBoot::AcceptLine() {
  if (Busy()) return;
  ScriptLine line = ParseScriptLine(Command);
  if (line.kind == CommandKind::Synchronise) {
    StartBusy();
    state_ = WaitCall;
  } else if (line.kind == CommandKind::ProgramBoot) {
    StartBusy();
    BeginUpload({
        .word = std::string(kProgramBootCommand),
        .folder = programFolder_,
        .name = line.file,
        // The whole rest of the line, so the operator sees exactly what the script asked for.
        .shownAs = programFolder_ + line.arguments,
        .eraseInfo = "Erase Extended Boot",
        .uploadInfo = "Upload Extended Boot",
        .verifyInfo = "Verify Checksum",
        .area = kBootArea,
        .sumText = std::move(line.text),
        .component = kBootComponent,
    });
  }
}

void TProgBoot::WaitForCall() {
  if (!AwaitDroppingNoise(kCall)) return;
  ClearBufIn();  // everything received so far goes with it
  if (!SendText(std::string_view(&kCall, 1))) return;
  state_ = WaitAnswer;
}

void TProgBoot::WaitForAnswer() {
  if (!AwaitDroppingNoise(kAck)) return;
  Consume();
  Info(kVerifyDeviceType);
  Tell(ManagerFact::Of(ManagerFact::Kind::DeviceAnswered));
  if (!SendText(kTypeOffer)) return;
  state_ = WaitType;
}

void TProgBoot::WaitForType() {
  Receive();
  if (BufIn().empty()) return;
  if (BufInStartsWith(kAck)) {
    Consume();
    state_ = WaitIdent;
  } else if (BufInStartsWith(kResend)) {  // not a transmission error: no budget counted
    Consume();
    SendText(kOtherTypeOffer);
  } else if (BufInStartsWith(kFailed)) {
    Error(kBadDeviceType);
    Consume();
  } else {
    UnexpectedReply(BufIn(), "\".\", \"R\" or \"X\"");
  }
}

void TProgBoot::ReadIdent() {
  Receive();
  switch (DataReplyState(kIdentReplyChars)) {
    case DataReply::Incomplete: return;
    case DataReply::Malformed:
      return UnexpectedReply(BufIn(), "8 hexadecimal digits and \".\"");
    case DataReply::Complete: break;
  }
  const std::string reply = BufIn().substr(0, kIdentReplyChars);
  const std::string identifier = reply.substr(4, 4);
  const uint16_t bootChecksum = static_cast<uint16_t>(HexToWord(reply) + kBootChecksumBias);
  Info("Boot Checksum : " + WordToHex(bootChecksum));
  Info("Device ID : " + identifier);
  Tell(ManagerFact::Identified(identifier, WordToHex(bootChecksum)));
  SetDeviceID(HexToWord(identifier));
  ConsumeBufIn(BufIn().substr(0, kIdentReplyChars + 1));
  state_ = Finish;
}

// Whatever the device says before its call and its answer is noise from its start-up: skip it
// one character per step until the token stands at the front.
bool TProgBoot::AwaitDroppingNoise(char token) {
  Receive();
  if (BufInStartsWith(token)) return true;
  if (!BufIn().empty()) Consume();
  return false;
}
