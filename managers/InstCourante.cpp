/*
 * TInstCrt carries out the script lines that need no data file: prompts, waits, reset,
 * no-operation, finish, and reading or writing version strings. Accept parses Command and picks a
 * first state. Each Step after that sends at most one text or checks one reply, until Done clears
 * Busy and returns to Idle. Failures go through Error, which leaves the machine in Failed until
 * Reset.
 */
#include "managers/InstCourante.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int32_t kVersionSteps = 2;  // the selection accepted, then the final reply

// Milliseconds of a "wait": digits only (no sign, no blanks inside), at most 2147483647.
std::optional<uint32_t> ParseWaitTime(std::string_view text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign for an unsigned type, and stop != end refuses trailing text: "1500"
  // gives 1500, while "15s" and "3000000000" are refused.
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

// FState becomes Failed before the base Error fires OnError, so the owner's handler already sees
// the failed state.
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
      // Lines are offered only while not busy. A line of another kind leaves the state at Idle.
      if (!Busy()) Accept();
      break;
    case ShowPrompt:
      Info(line_.text);
      FState = Done;
      break;
    case BeginWait: BeginPause(); break;
    case Waiting:
      // Unsigned subtraction: a wrap of the counter during the pause does not matter.
      if (static_cast<uint32_t>(FClock() - FWaitStart) > FWaitDuration) FState = Done;
      break;
    case SendReset:
      Info("Reset");
      SendText(kResetCommand);
      FState = WaitResetReply;
      break;
    case WaitResetReply:
      if (TakeAck(kUnknown, kInstructionUnknown)) FState = Done;
      break;
    case SendNoOperation:
      SendText(kNoOperationCommand);
      FState = WaitNoOperationReply;
      break;
    case WaitNoOperationReply:
      if (TakeAck(kUnknown, kInstructionUnknown)) FState = Done;
      break;
    // Clearing Busy takes a Step of its own, so the next line is accepted one Step later.
    case Done:
      StopBusy();
      FState = Idle;
      break;
    case Failed: break;
    case SendFinish:
      SendText(kFinishCommand);
      FState = WaitFinishReply;
      break;
    case WaitFinishReply:
      if (TakeAck(kUnknown, kInstructionUnknown)) FState = Done;
      break;
    case SelectVersionWrite: SelectVersion(kWriteVersionLetter, WaitVersionWriteSelected); break;
    case WaitVersionWriteSelected:
      // Only after the selection is accepted does the version text go out, as the first of
      // kVersionSteps progress steps.
      if (TakeAck(kUnknown, kInstructionUnknown)) {
        CountSelection();
        SendText(line_.text);
        FState = WaitVersionWritten;
      }
      break;
    case WaitVersionWritten:
      if (TakeAck(kFailed, kWriteVersionFailed)) {
        StepProgress();
        FState = Done;
      }
      break;
    case SelectVersionRead: SelectVersion(kReadVersionLetter, WaitVersionReadSelected); break;
    case WaitVersionReadSelected:
      if (TakeAck(kUnknown, kInstructionUnknown)) {
        CountSelection();
        FState = WaitVersion;
      }
      break;
    case WaitVersion: TakeVersion(); break;
    case SelectGeneralVersionWrite:
      if (line_.text.empty()) {
        Error(std::string(kMissingVersion) + Quoted(kGeneralVersionCommand));
        break;
      }
      SendText(kGeneralVersionCommand);
      FState = WaitGeneralVersionSelected;
      break;
    case WaitGeneralVersionSelected:
      if (TakeAck(kUnknown, kInstructionUnknown)) {
        CountSelection();
        SendText(line_.text);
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
  ScriptLine line = ParseScriptLine(Command);
  StateNumber first;
  switch (line.kind) {
    case CommandKind::Prompt: first = ShowPrompt; break;
    case CommandKind::Wait: first = BeginWait; break;
    case CommandKind::ResetDevice: first = SendReset; break;
    case CommandKind::NoOperation: first = SendNoOperation; break;
    case CommandKind::Finish: first = SendFinish; break;
    case CommandKind::WriteVersion: first = SelectVersionWrite; break;
    case CommandKind::ReadVersion: first = SelectVersionRead; break;
    case CommandKind::WriteGeneralVersion: first = SelectGeneralVersionWrite; break;
    default: return;  // another manager's line
  }
  line_ = std::move(line);
  StartBusy();
  FState = first;
}

void TInstCrt::BeginPause() {
  const std::optional<uint32_t> duration = ParseWaitTime(line_.text);
  if (!duration) {
    Error(std::string(kBadWaitTime) + Quoted(line_.text));
    return;
  }
  FWaitDuration = *duration;
  FWaitStart = FClock();
  FState = Waiting;
}

void TInstCrt::SelectVersion(char letter, StateNumber next) {
  // Checked here rather than on acceptance so the failure comes, like any other, from a busy
  // manager; nothing goes out for such a line.
  const char component = line_.component;
  if (component == '\0') {
    Error(std::string(kMissingComponent) + Quoted(std::string(1, letter)));
    return;
  }
  if (letter == kWriteVersionLetter && line_.text.empty()) {
    Error(std::string(kMissingVersion) + Quoted(std::string{letter, component}));
    return;
  }
  if (letter == kReadVersionLetter) {
    // A digit component such as '3' gives 3, and any other gives 0. The number is later handed to
    // OnVersionSame.
    FComponentNumber = component >= '0' && component <= '9' ? component - '0' : 0;
  }
  SendText(std::string{letter, component});
  FState = next;
}

void TInstCrt::CountSelection() {
  // The maximum is set again on each selection, so every version command fills a bar of two steps.
  SetMaxProgress(kVersionSteps);
  StepProgress();
}

void TInstCrt::TakeVersion() {
  Receive();
  // Until the reply is complete, nothing is consumed and each Step fetches the reply again. A
  // reply that begins with kFailed ends the command instead.
  if (DataReplyComplete(BufIn(), kVersionChars)) {
    // Anything the device sent after the "." goes too.
    if (std::string_view(BufIn()).substr(0, kVersionChars) == line_.text && OnVersionSame) {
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
