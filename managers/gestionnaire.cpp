#include "managers/gestionnaire.h"

#include "managers/showntext.h"
#include "managers/text.h"

void TGestionnaire::Error(std::string_view text, std::string_view detail) {
  Park();
  StopBusy();
  // Messages quote script lines, file names and device replies: shown, never acted on.
  FErrorText = ShownText(text);
  FErrorDetail = ShownText(detail);
  Fire(OnError);
}

void TGestionnaire::Reset() {
  Command.clear();
  FBufIn.clear();
  FOutText.clear();
  FErrorText.clear();
  FErrorDetail.clear();
  FInfoText.clear();
  FMaxProgress = 100;
  FBusy = false;
  FDeviceID = 0;
  RetryCount = 0;
  FSlow = false;
}

void TGestionnaire::StartBusy() {
  FBusy = true;
  Fire(OnChangeBusy);
}

void TGestionnaire::StopBusy() {
  FBusy = false;
  Fire(OnChangeBusy);
}

void TGestionnaire::Info(std::string_view text) {
  FInfoText = ShownText(text);
  Fire(OnInfo);
}

void TGestionnaire::SetMaxProgress(int32_t value) {
  FMaxProgress = value;
  Fire(OnChangeMaxProgress);
}

void TGestionnaire::StepProgress() {
  Fire(OnStepProgress);
}

bool TGestionnaire::SendText(std::string_view text) {
  if (!NothingLeftOver()) return false;
  SendTextKeepingReply(text);
  return true;
}

void TGestionnaire::SendTextKeepingReply(std::string_view text) {
  FOutText = text;
  Fire(OnSend);
}

namespace {

// The boot loader calls only after the device has started: a call where a reply was due means
// the device started again (a finish command, a reset, its power), not noise.
constexpr std::string_view kDeviceRestarted =
    "the device's boot loader called (\"%\"): the device has started again";

}  // namespace

bool TGestionnaire::NothingLeftOver() {
  Receive();
  if (FBufIn.empty()) return true;
  if (FBufIn[0] == kCall) {
    Error(kUnexpectedReply, kDeviceRestarted);
  } else {
    Error(kUnexpectedReply, "the device sent " + QuotedLine(FBufIn) + " after its answer to " +
                                SentStep() + ", where nothing was due: line noise?");
  }
  return false;
}

void TGestionnaire::UnexpectedReply(std::string_view reply, std::string_view expected) {
  if (!reply.empty() && reply[0] == kCall) return Error(kUnexpectedReply, kDeviceRestarted);
  Error(kUnexpectedReply, "the device answered " + QuotedLine(reply) + " to " + SentStep() +
                              ", where " + std::string(expected) + " was due: line noise?");
}

std::string TGestionnaire::SentStep() const {
  return FOutText.empty() ? std::string("nothing sent yet") : QuotedLine(Trim(FOutText));
}

TGestionnaire::DataReply TGestionnaire::DataReplyState(size_t n) const {
  const size_t dot = FBufIn.find(kAck);
  if (dot == n) return DataReply::Complete;
  if (dot == std::string::npos && FBufIn.size() <= n) return DataReply::Incomplete;
  return DataReply::Malformed;  // a "." too soon, or more characters than the data hold
}

void TGestionnaire::Receive() {
  Fire(OnReceive);
}

void TGestionnaire::ConsumeBufIn(std::string_view token) {
  FBufIn.erase(0, token.size());
  Fire(OnChangeBufIn);
}

void TGestionnaire::ClearBufIn() {
  FBufIn.clear();
  Fire(OnChangeBufIn);
}

void TGestionnaire::SetDeviceID(uint16_t id) {
  FDeviceID = id;
  Fire(OnChangeDeviceID);
}

bool TGestionnaire::CountResend() {
  if (++RetryCount <= kMaxResends) return true;
  Error(kTooManyResends);
  return false;
}

bool TGestionnaire::AwaitAck(char failure, std::string_view message) {
  Receive();
  if (FBufIn.empty()) return false;
  if (BufInStartsWith(kAck)) return true;
  if (BufInStartsWith(failure)) {
    Consume();
    Error(message, failure == kUnknown ? RefusedCommandDetail() : std::string());
    return false;
  }
  UnexpectedReply(FBufIn, std::string("\".\" or \"") + failure + "\"");
  return false;
}

bool TGestionnaire::TakeAck(char failure, std::string_view message) {
  if (!AwaitAck(failure, message)) return false;
  Consume();
  return true;
}

// The text last sent is the command the "I" answers: every manager waits for the acceptance of a
// command before it sends anything else.
std::string TGestionnaire::RefusedCommandDetail() const {
  return "the device does not know the command " + QuotedLine(Trim(FOutText));
}

void TGestionnaire::SpeedUp() {
  Fire(OnSpeedUp);
}

void TGestionnaire::SpeedDown() {
  Fire(OnSpeedDown);
}
