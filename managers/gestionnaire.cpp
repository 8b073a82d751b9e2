#include "managers/gestionnaire.h"

#include "managers/showntext.h"
#include "managers/text.h"

void TGestionnaire::Error(std::string_view text, std::string_view detail) {
  Park();
  StopBusy();
  // Messages quote script lines, file names and device replies: shown, never acted on.
  errorText_ = ShownText(text);
  errorDetail_ = ShownText(detail);
  Fire(OnError);
}

void TGestionnaire::Reset() {
  Command.clear();
  bufIn_.clear();
  outText_.clear();
  errorText_.clear();
  errorDetail_.clear();
  infoText_.clear();
  maxProgress_ = 100;
  busy_ = false;
  deviceId_ = 0;
  RetryCount = 0;
  slow_ = false;
}

void TGestionnaire::StartBusy() {
  busy_ = true;
  Fire(OnChangeBusy);
}

void TGestionnaire::StopBusy() {
  busy_ = false;
  Fire(OnChangeBusy);
}

void TGestionnaire::Info(std::string_view text) {
  infoText_ = ShownText(text);
  Fire(OnInfo);
}

void TGestionnaire::SetMaxProgress(int32_t value) {
  maxProgress_ = value;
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
  outText_ = text;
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
  if (bufIn_.empty()) return true;
  if (bufIn_[0] == kCall) {
    Error(kUnexpectedReply, kDeviceRestarted);
  } else {
    Error(kUnexpectedReply, "the device sent " + QuotedLine(bufIn_) + " after its answer to " +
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
  return outText_.empty() ? std::string("nothing sent yet") : QuotedLine(Trim(outText_));
}

TGestionnaire::DataReply TGestionnaire::DataReplyState(size_t n) const {
  const size_t dot = bufIn_.find(kAck);
  if (dot == n) return DataReply::Complete;
  if (dot == std::string::npos && bufIn_.size() <= n) return DataReply::Incomplete;
  return DataReply::Malformed;  // a "." too soon, or more characters than the data hold
}

void TGestionnaire::Receive() {
  Fire(OnReceive);
}

void TGestionnaire::ConsumeBufIn(std::string_view token) {
  bufIn_.erase(0, token.size());
  Fire(OnChangeBufIn);
}

void TGestionnaire::ClearBufIn() {
  bufIn_.clear();
  Fire(OnChangeBufIn);
}

void TGestionnaire::SetDeviceID(uint16_t id) {
  deviceId_ = id;
  Fire(OnChangeDeviceID);
}

bool TGestionnaire::CountResend() {
  if (++RetryCount <= kMaxResends) return true;
  Error(kTooManyResends);
  return false;
}

bool TGestionnaire::AwaitAck(char failure, std::string_view message) {
  Receive();
  if (bufIn_.empty()) return false;
  if (BufInStartsWith(kAck)) return true;
  if (BufInStartsWith(failure)) {
    Consume();
    Error(message, failure == kUnknown ? RefusedCommandDetail() : std::string());
    return false;
  }
  UnexpectedReply(bufIn_, std::string("\".\" or \"") + failure + "\"");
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
  return "the device does not know the command " + QuotedLine(Trim(outText_));
}

void TGestionnaire::SpeedUp() {
  Fire(OnSpeedUp);
}

void TGestionnaire::SpeedDown() {
  Fire(OnSpeedDown);
}
