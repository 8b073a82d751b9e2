#include "managers/InstCourante.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr std::string_view kPrompt = "prompt";
constexpr std::string_view kWait = "wait";
constexpr std::string_view kReset = "RS";
constexpr std::string_view kNoOperation = "NP";
constexpr std::string_view kFinish = "FI";
constexpr char kWriteVersion = 'V';
constexpr char kReadVersion = 'T';
constexpr std::string_view kGeneralVersion = "UV";

constexpr int32_t kVersionSteps = 2;  // the selection accepted, then the final reply
constexpr size_t kVersionLength = 4;  // characters of the version the device answers "T" with

// Milliseconds of a "wait": digits only (no sign, no blanks inside), at most 2147483647.
std::optional<uint32_t> ParseWaitTime(std::string_view text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  if (text.empty() || status != std::errc() || stop != end ||
      value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return value;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

TInstCrt::TInstCrt(MillisecondClock clock) : FClock(std::move(clock)) {}

void TInstCrt::Error(std::string_view text) {
  StopBusy();
  FState = Failed;
  TGestionnaire::Error(text);
}

void TInstCrt::Reset() {
  TGestionnaire::Reset();
  FState = Idle;
}

void TInstCrt::Step() {
  switch (FState) {
    case Idle:
      if (!Busy()) Accept();
      break;
    case ShowPrompt:
      Command = Trim(std::string_view(Command).substr(kPrompt.size()));
      Info(Command);
      FState = Done;
      break;
    case BeginWait: BeginPause(); break;
    case Waiting:
      // Unsigned subtraction: a wrap of the counter during the pause does not matter.
      if (static_cast<uint32_t>(FClock() - FWaitStart) > FWaitDuration) FState = Done;
      break;
    case SendReset:
      Info("Reset");
      SendText(kReset);
      FState = WaitResetReply;
      break;
    case WaitResetReply:
      if (TakeAck(kUnknown, kInstructionUnknown)) FState = Done;
      break;
    case SendNoOperation:
      SendText(kNoOperation);
      FState = WaitNoOperationReply;
      break;
    case WaitNoOperationReply:
      if (TakeAck(kUnknown, kInstructionUnknown)) FState = Done;
      break;
    case Done:
      StopBusy();
      FState = Idle;
      break;
    case Failed: break;
    case SendFinish:
      SendText(kFinish);
      FState = WaitFinishReply;
      break;
    case WaitFinishReply:
      if (TakeAck(kUnknown, kInstructionUnknown)) FState = Done;
      break;
    case SelectVersionWrite: SelectVersion(kWriteVersion, WaitVersionWriteSelected); break;
    case WaitVersionWriteSelected:
      if (TakeAck(kUnknown, kInstructionUnknown)) {
        KeepVersionText(1);
        SendText(Command);
        FState = WaitVersionWritten;
      }
      break;
    case WaitVersionWritten:
      if (TakeAck(kFailed, kWriteVersionFailed)) {
        StepProgress();
        FState = Done;
      }
      break;
    case SelectVersionRead: SelectVersion(kReadVersion, WaitVersionReadSelected); break;
    case WaitVersionReadSelected:
      if (TakeAck(kUnknown, kInstructionUnknown)) {
        KeepVersionText(1);
        FState = WaitVersion;
      }
      break;
    case WaitVersion: TakeVersion(); break;
    case SelectGeneralVersionWrite:
      if (Command.empty()) {
        Error(std::string(kMissingVersion) + Quoted(kGeneralVersion));
        break;
      }
      SendText(kGeneralVersion);
      FState = WaitGeneralVersionSelected;
      break;
    case WaitGeneralVersionSelected:
      if (TakeAck(kUnknown, kInstructionUnknown)) {
        KeepVersionText(0);  // "UV" has no component character
        SendText(Command);
        FState = WaitGeneralVersionWritten;
      }
      break;
    case WaitGeneralVersionWritten:
      if (TakeAck(kFailed, kWriteVersionFailed)) {
        StepProgress();
        FState = Done;
      }
      break;
  }
}

void TInstCrt::Accept() {
  const std::string_view line = Command;
  StateNumber first;
  if (line.starts_with(kPrompt)) {
    first = ShowPrompt;
  } else if (line.starts_with(kWait)) {
    first = BeginWait;
  } else if (line.starts_with(kReset)) {
    first = SendReset;
  } else if (line.starts_with(kNoOperation)) {
    first = SendNoOperation;
  } else if (line.starts_with(kFinish)) {
    first = SendFinish;
  } else if (line.starts_with(kWriteVersion) || line.starts_with(kReadVersion)) {
    // What follows the letter, trimmed: the component character, then the version text.
    first = line.front() == kWriteVersion ? SelectVersionWrite : SelectVersionRead;
    Command = Trim(line.substr(1));
  } else if (line.starts_with(kGeneralVersion)) {
    first = SelectGeneralVersionWrite;
    Command = Trim(line.substr(kGeneralVersion.size()));
  } else {
    return;  // another manager's line
  }
  StartBusy();
  FState = first;
}

void TInstCrt::BeginPause() {
  Command = Trim(std::string_view(Command).substr(kWait.size()));
  const std::optional<uint32_t> duration = ParseWaitTime(Command);
  if (!duration) {
    Error(std::string(kBadWaitTime) + Quoted(Command));
    return;
  }
  FWaitDuration = *duration;
  FWaitStart = FClock();
  FState = Waiting;
}

void TInstCrt::SelectVersion(char letter, StateNumber next) {
  // Checked here rather than on acceptance so the failure comes, like any other, from a busy
  // manager; nothing goes out for such a line.
  if (Command.empty()) {
    Error(std::string(kMissingComponent) + Quoted(std::string(1, letter)));
    return;
  }
  const char component = Command.front();
  if (letter == kWriteVersion && Command.size() == 1) {  // the component and no text
    Error(std::string(kMissingVersion) + Quoted(std::string{letter, component}));
    return;
  }
  if (letter == kReadVersion) {
    FComponentNumber = component >= '0' && component <= '9' ? component - '0' : 0;
  }
  SendText(std::string{letter, component});
  FState = next;
}

void TInstCrt::KeepVersionText(size_t componentLength) {
  Command = Trim(std::string_view(Command).substr(componentLength));
  SetMaxProgress(kVersionSteps);
  StepProgress();
}

void TInstCrt::TakeVersion() {
  Receive();
  if (DataReplyComplete(BufIn(), kVersionLength)) {
    // Anything the device sent after the "." goes too.
    if (std::string_view(BufIn()).substr(0, kVersionLength) == Command && OnVersionSame) {
      OnVersionSame(*this, FComponentNumber);
    }
    ClearBufIn();
    StepProgress();
    FState = Done;
  } else if (BufInStartsWith(kFailed)) {
    Consume();
    Error(kReadVersionFailed);
  }
}
