/*
 * Runs the script lines that are not uploads: prompts, pauses, reset, no-operation, finish, and
 * the writing and reading of version texts. In Idle, Accept parses the command line when the
 * manager is not busy and picks the first state for that kind. Step then dispatches on state_, and
 * each state sends one command or takes one reply. The successful paths end in Done, where Finish
 * stops busy and returns to Idle. Pauses use the injected clock, and a read version equal to the
 * script's text calls OnVersionSame.
 */
#include "managers/instcrt.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "managers/showntext.h"

namespace {

constexpr int32_t kVersionSteps = 2;  // the selection accepted, then the final reply

// Milliseconds of a "wait": digits only (no sign, no blanks inside), at most 2147483647.
std::optional<uint32_t> ParseWaitTime(std::string_view text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign and no leading blank, and a number beyond 32 bits fails as out of
  // range. "1500" gives 1500, while "2147483648" passes from_chars and is refused by the limit.
  auto [stop, status] = std::from_chars(text.data(), end, value);
  if (text.empty() || status != std::errc() || stop != end ||
      value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return value;
}

std::string Quoted(std::string_view text) {
  return "\"" + ShownText(text) + "\"";
}

}  // namespace

// component is false for the general version, which is held only to the control-character rule.
std::optional<std::string> VersionTextProblem(std::string_view text, bool component) {
  const std::string quoted = Quoted(text);
  if (std::any_of(text.begin(), text.end(), IsControlCharacter)) {
    return quoted + " holds a control character";
  }
  if (!component) return std::nullopt;
  if (text.size() != kVersionChars) {
    return quoted + " has " + std::to_string(text.size()) + " characters, the device takes " +
           std::to_string(kVersionChars);
  }
  if (text.find(kAck) != std::string_view::npos) {
    return quoted + " holds a \".\", which would end the device's reply when T reads it back";
  }
  return std::nullopt;
}

TInstCrt::TInstCrt(MillisecondClock clock) : clock_(std::move(clock)) {}

void TInstCrt::Reset() {
  TGestionnaire::Reset();
  state_ = Idle;
}

void TInstCrt::Step() {
  switch (state_) {
    case Idle: Accept(); break;
    case ShowPrompt: ShowPromptText(); break;
    case BeginWait: BeginPause(); break;
    case Waiting: WaitForPauseEnd(); break;
    case SendReset: SendResetCommand(); break;
    case WaitResetReply: WaitForAck(); break;
    case SendNoOperation: SendCommand(kNoOperationCommand, WaitNoOperationReply); break;
    case WaitNoOperationReply: WaitForAck(); break;
    case Done: Finish(); break;
    case Failed: break;
    case SendFinish: SendCommand(kFinishCommand, WaitFinishReply); break;
    case WaitFinishReply: WaitForAck(); break;
    case SelectVersionWrite: SelectVersion(kWriteVersionLetter, WaitVersionWriteSelected); break;
    case WaitVersionWriteSelected: WaitForSelection(true, WaitVersionWritten); break;
    case WaitVersionWritten: WaitForVersionWritten(); break;
    case SelectVersionRead: SelectVersion(kReadVersionLetter, WaitVersionReadSelected); break;
    case WaitVersionReadSelected: WaitForSelection(false, WaitVersion); break;
    case WaitVersion: TakeVersion(); break;
    case SelectGeneralVersionWrite: SelectGeneralVersion(); break;
    case WaitGeneralVersionSelected: WaitForSelection(true, WaitGeneralVersionWritten); break;
    case WaitGeneralVersionWritten: WaitForVersionWritten(); break;
  }
}

void TInstCrt::Accept() {
  if (Busy()) return;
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
    // Lines of other kinds leave the state, the busy flag and line_ untouched.
    default: return;  // another manager's line
  }
  line_ = std::move(line);
  // Cleared at every accepted line, so a version read by an earlier line is not left over.
  versionRead_.clear();
  StartBusy();
  state_ = first;
}

void TInstCrt::ShowPromptText() {
  Info(line_.text);
  state_ = Done;
}

void TInstCrt::BeginPause() {
  const std::optional<uint32_t> duration = ParseWaitTime(line_.text);
  if (!duration) {
    Error(std::string(kBadWaitTime) + Quoted(line_.text));
    return;
  }
  waitDuration_ = *duration;
  waitStart_ = clock_();
  state_ = Waiting;
}

// Unsigned subtraction: a wrap of the counter during the pause does not matter.
void TInstCrt::WaitForPauseEnd() {
  // The pause ends only when strictly more than the duration has passed, so a wait of "0" still
  // needs the clock to move by at least one.
  if (static_cast<uint32_t>(clock_() - waitStart_) > waitDuration_) state_ = Done;
}

void TInstCrt::SendResetCommand() {
  Info("Reset");
  SendCommand(kResetCommand, WaitResetReply);
}

void TInstCrt::SendCommand(std::string_view word, StateNumber next) {
  if (SendText(word)) state_ = next;
}

void TInstCrt::WaitForAck() {
  // Shared by the replies to reset, no-operation and finish.
  if (TakeAck(kUnknown, kInstructionUnknown)) state_ = Done;
}

// Checked here rather than on acceptance so the failure comes, like any other, from a busy
// manager; nothing goes out for such a line.
void TInstCrt::SelectVersion(char letter, StateNumber next) {
  const char component = line_.component;
  if (component == '\0') {
    // A null component means the script line named none; the error shows just the letter.
    Error(std::string(kMissingComponent) + Quoted(std::string(1, letter)));
    return;
  }
  if (letter == kWriteVersionLetter && line_.text.empty()) {
    Error(std::string(kMissingVersion) + Quoted(std::string{letter, component}));
    return;
  }
  if (letter == kWriteVersionLetter) {
    if (auto problem = VersionTextProblem(line_.text, true)) {
      return Error(std::string(kBadVersion) + Quoted(std::string{letter, component}), *problem);
    }
  }
  if (letter == kReadVersionLetter) {
    // Only the read needs the number, for OnVersionSame: '3' gives 3, and a letter component gives
    // 0.
    componentNumber_ = component >= '0' && component <= '9' ? component - '0' : 0;
  }
  // The selection is two characters, the letter followed by the component.
  SendCommand(std::string{letter, component}, next);
}

void TInstCrt::SelectGeneralVersion() {
  if (line_.text.empty()) {
    Error(std::string(kMissingVersion) + Quoted(kGeneralVersionCommand));
    return;
  }
  if (auto problem = VersionTextProblem(line_.text, false)) {
    return Error(std::string(kBadVersion) + Quoted(kGeneralVersionCommand), *problem);
  }
  SendCommand(kGeneralVersionCommand, WaitGeneralVersionSelected);
}

void TInstCrt::WaitForSelection(bool sendText, StateNumber next) {
  if (!TakeAck(kUnknown, kInstructionUnknown)) return;
  // The maximum is set at the acknowledged selection, and the first of the two steps is counted at
  // once.
  SetMaxProgress(kVersionSteps);
  StepProgress();
  // For a write, the version text follows the accepted selection; a read sends nothing more and
  // waits for the device's text.
  if (sendText && !SendText(line_.text)) return;
  state_ = next;
}

void TInstCrt::WaitForVersionWritten() {
  if (!TakeAck(kFailed, kWriteVersionFailed)) return;
  StepProgress();
  const bool general = line_.kind == CommandKind::WriteGeneralVersion;
  TellStep(general ? kNoComponent : line_.component, ComponentStep::VersionWritten, line_.text);
  state_ = Done;
}

void TInstCrt::TakeVersion() {
  Receive();
  const DataReply reply = DataReplyState(kVersionChars);
  // "X" counts as a failure only while the reply is not complete, so a complete version text that
  // begins with "X" is still taken as a version.
  if (reply != DataReply::Complete && BufInStartsWith(kFailed)) {
    Consume();
    Error(kReadVersionFailed);
    return;
  }
  if (reply == DataReply::Incomplete) return;
  if (reply == DataReply::Malformed) {
    return UnexpectedReply(BufIn(), "4 characters and \".\", or \"X\"");
  }
  versionRead_ = BufIn().substr(0, kVersionChars);
  TellStep(line_.component, ComponentStep::VersionRead, versionRead_);
  // Called only on an exact match and only when a handler is set.
  if (versionRead_ == line_.text && OnVersionSame) OnVersionSame(*this, componentNumber_);
  // Takes the version and the "." that ends it, kVersionChars + 1 characters, and leaves any later
  // reply in the buffer.
  ConsumeBufIn(BufIn().substr(0, kVersionChars + 1));
  StepProgress();
  state_ = Done;
}

// After "FI" the device starts again and its boot loader may call at once: what follows the
// answer to "FI" is for the owner to judge (see the sequencer's last check), not a surplus here.
void TInstCrt::Finish() {
  // Every other command stays in Done until nothing is left over.
  if (line_.kind != CommandKind::Finish && !NothingLeftOver()) return;
  StopBusy();
  state_ = Idle;
}
