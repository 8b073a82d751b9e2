#pragma once
// TInstCrt: the manager of the script's general instructions and version numbers.
//
// Commands (scriptline.h reads them), case-sensitive, at the first character of the line:
//   "prompt <text>"    shows the text in the status log; sends nothing, waits for no one
//   "wait <ms>"        pauses until more than <ms> milliseconds have passed (0..2147483647)
//   "RS"               resets the device (logs "Reset")            -> "RS",  "." or "I"
//   "NP"               no operation (the line skipped components become) -> "NP", "." or "I"
//   "FI"               ends a run (the owner sends it after the last line) -> "FI", "." or "I"
//   "V<k> <version>"   writes the version of component k -> "V"+k, "." or "I"; version, "." or "X"
//   "T<k> <version>"   reads component k's version      -> "T"+k, "." or "I"; 4 chars + "." or "X"
//   "UV <version>"     writes a version of no component  -> "UV", "." or "I"; version, "." or "X"
// k is one character sent as it stands; blanks may stand between the letter and k. When the
// version "T" reads equals the script's (same length, same characters), OnVersionSame fires
// with k's digit value (0 for a character that is no decimal digit).
//
// A "wait" whose argument is not a decimal integer from 0 to 2147483647, a "V" or "T" line
// with nothing after its letter, and a "V" or "UV" line without its version text or with one
// the device cannot take (VersionTextProblem) end the command through Error before anything is
// sent.
//
// Every failure goes through Error (gestionnaire.h), which parks the manager until Reset. Used
// from one thread only, like every manager.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "managers/clock.h"
#include "managers/gestionnaire.h"
#include "managers/scriptline.h"

constexpr std::string_view kWriteVersionFailed = "Error while writing version number !!!";
constexpr std::string_view kReadVersionFailed = "Error while reading version number !!!";
// Followed by the offending text in double quotes.
constexpr std::string_view kBadWaitTime = "Bad wait time in script : ";
constexpr std::string_view kMissingComponent = "Missing component in script line : ";
// A version write without its text would send nothing and wait forever for the device.
constexpr std::string_view kMissingVersion = "Missing version in script line : ";
// Followed by the command in double quotes; the detail says what is wrong with the text.
constexpr std::string_view kBadVersion = "Bad version in script line : ";

// Why a version text cannot be written, e.g. "\"999\" has 3 characters, the device takes 4";
// nothing for one that can. A component's version ("V") is what "T" reads back: four characters,
// no control character, and no "." (the "." ends the device's reply when "T" reads it). A
// general version ("UV", `component` false) may be of any length but holds no control character.
std::optional<std::string> VersionTextProblem(std::string_view text, bool component);

class TInstCrt : public TGestionnaire {
 public:
  // Fired from within Step() when a component's version in the device equals the script's.
  using TVersionNotifyEvent = std::function<void(TGestionnaire& sender, int32_t component)>;

  enum StateNumber : uint8_t {
    Idle = 0,
    ShowPrompt = 1,
    BeginWait = 2,
    Waiting = 3,
    SendReset = 4,
    WaitResetReply = 5,
    SendNoOperation = 6,
    WaitNoOperationReply = 7,
    Done = 8,
    Failed = 9,  // parked after Error until Reset
    SendFinish = 10,
    WaitFinishReply = 11,
    SelectVersionWrite = 12,
    WaitVersionWriteSelected = 13,
    WaitVersionWritten = 14,
    SelectVersionRead = 15,
    WaitVersionReadSelected = 16,
    WaitVersion = 17,
    SelectGeneralVersionWrite = 18,
    WaitGeneralVersionSelected = 19,
    WaitGeneralVersionWritten = 20,
  };

  // `clock` times the "wait" command; it is read only from within Step().
  explicit TInstCrt(MillisecondClock clock);

  // Back to Idle with the base's defaults; WaitDuration, WaitStart and ComponentNumber stay.
  void Reset() override;
  void Step() override;

  TVersionNotifyEvent OnVersionSame;

  StateNumber State() const { return state_; }
  uint32_t WaitDuration() const { return waitDuration_; }
  uint32_t WaitStart() const { return waitStart_; }
  int32_t ComponentNumber() const { return componentNumber_; }
  // The version the current or last command read from the device ("T"); empty when it read
  // none.
  const std::string& VersionRead() const { return versionRead_; }

 protected:
  void Park() override { state_ = Failed; }

 private:
  void Accept();
  void ShowPromptText();
  void BeginPause();
  void WaitForPauseEnd();
  void SendResetCommand();
  // Sends a command word that the device answers with "." or "I", then waits in `next`.
  void SendCommand(std::string_view word, StateNumber next);
  // The "." or "I" to a command word: done on ".".
  void WaitForAck();
  // Sends "V" or "T" with the component character, then waits in `next`.
  void SelectVersion(char letter, StateNumber next);
  void SelectGeneralVersion();
  // The "." or "I" to a version command's selection: the first of its two progress steps, the
  // version text sent when `sendText`, then waits in `next`.
  void WaitForSelection(bool sendText, StateNumber next);
  // The "." or "X" to a version text: the second progress step.
  void WaitForVersionWritten();
  void TakeVersion();
  void Finish();

  StateNumber state_ = Idle;
  ScriptLine line_;  // the line taken last
  uint32_t waitDuration_ = 0;
  uint32_t waitStart_ = 0;
  int32_t componentNumber_ = 0;
  std::string versionRead_;
  MillisecondClock clock_;
};
