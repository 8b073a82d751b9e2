#pragma once
// TGestionnaire: the common base of the four device managers.
//
// A manager recognises the script lines that belong to it and carries each one out as a
// state machine that its owner advances one state per Step(). It never touches the link,
// the window or the script: everything goes through its eleven events and OnFact, which the
// owner assigns. An event fires only when assigned, synchronously, every time its operation is
// called, after the field behind it has been updated. Used from one thread only.
//
// Failures, whatever their cause (a device reply, a missing or empty file, exhausted resends, a
// bad argument), go one way in every manager: Error. It drops what the command held and parks
// the state machine (Park), clears Busy (OnChangeBusy), and only then stores ErrorText (and
// ErrorDetail) and fires OnError: the owner's handler finds the manager idle and parked. A parked
// manager ignores Step() until Reset().

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "managers/datafile.h"
#include "managers/managerfact.h"
#include "protocol/protocol.h"

constexpr std::string_view kInstructionUnknown = "Instruction unknown";
constexpr std::string_view kTooManyResends = "Too Many Transmission Error !!!";
constexpr std::string_view kFileNotFound = " File not found !!!";
// The device said something no step was waiting for: a reply where none was due, more reply than
// the step takes, or a character that is no answer to what went out. Taking it as the next
// step's answer would put the program one sending ahead of the device, so the run ends.
constexpr std::string_view kUnexpectedReply = "Unexpected reply from the device !!!";

class TGestionnaire {
 public:
  using NotifyEvent = std::function<void(TGestionnaire& sender)>;
  using FactEvent = std::function<void(TGestionnaire& sender, const ManagerFact& fact)>;

  TGestionnaire() = default;
  virtual ~TGestionnaire() = default;
  TGestionnaire(const TGestionnaire&) = delete;
  TGestionnaire& operator=(const TGestionnaire&) = delete;

  // Ends the current command with a failure: Park(), StopBusy(), then ErrorText := text,
  // ErrorDetail := detail (both with control characters escaped, showntext.h) and OnError. The
  // detail says more where the manager knows it (the line in question, what the device refused,
  // what differs); the error box keeps to the text.
  void Error(std::string_view text, std::string_view detail = {});
  // Back to the defaults of a new manager, firing no event (not even OnChangeBusy).
  virtual void Reset();
  // One advance of the state machine: offers Command when idle, else works on the command.
  virtual void Step() = 0;

  // Called by the owner.
  void SetBufIn(std::string text) { bufIn_ = std::move(text); }
  void SetCommand(std::string text) { Command = std::move(text); }
  void SetSlow(bool slow) { slow_ = slow; }
  // Where data files come from (datafile.h); kept across Reset.
  void SetDataFileLoader(DataFileLoader loader) { loader_ = std::move(loader); }

  const std::string& OutText() const { return outText_; }
  const std::string& BufIn() const { return bufIn_; }
  const std::string& InfoText() const { return infoText_; }
  const std::string& ErrorText() const { return errorText_; }
  const std::string& ErrorDetail() const { return errorDetail_; }
  int32_t MaxProgress() const { return maxProgress_; }
  bool Busy() const { return busy_; }
  uint32_t DeviceID() const { return deviceId_; }
  bool Slow() const { return slow_; }
  // Whether the device holds a part-written area because of the command under way: from the
  // command that erases or programs it until the device has confirmed the result. A run stopped
  // meanwhile leaves a partial update behind.
  virtual bool Writing() const { return false; }

  NotifyEvent OnSend;               // hand OutText to the link unchanged
  NotifyEvent OnChangeBufIn;        // replace the owner's reply buffer by BufIn
  NotifyEvent OnReceive;            // SetBufIn with everything received and not consumed
  NotifyEvent OnStepProgress;       // step the operation bar
  NotifyEvent OnChangeMaxProgress;  // the operation bar's maximum := MaxProgress
  NotifyEvent OnInfo;               // log InfoText
  NotifyEvent OnError;              // end the run with ErrorText
  NotifyEvent OnChangeBusy;         // record Busy
  NotifyEvent OnChangeDeviceID;     // show DeviceID in the title
  NotifyEvent OnSpeedUp;            // link to its fast speed
  NotifyEvent OnSpeedDown;          // link to its slow speed
  FactEvent OnFact;                 // keep the account of what the device confirmed

 protected:
  DataFile LoadFile(const std::string& folder, const std::string& name, DataFileKind kind) const {
    return loader_ ? loader_(folder, name, kind) : LoadDataFile(folder, name, kind);
  }
  // Drops what the current command holds (its file's lines) and moves the state machine to the
  // state Step() ignores until Reset. Fires nothing.
  virtual void Park() = 0;

  void StartBusy();
  void StopBusy();
  void Info(std::string_view text);
  // Fires OnFact: the device has confirmed what `fact` says.
  void Tell(const ManagerFact& fact) {
    if (OnFact) OnFact(*this, fact);
  }
  void TellStep(char component, ComponentStep step, std::string text = {}) {
    Tell(ManagerFact::Reached(component, step, std::move(text)));
  }
  void SetMaxProgress(int32_t value);
  void StepProgress();
  // Sends a text that the device answers afresh. Whatever the device sent before it has been
  // taken by now: anything left in the owner's buffer is a reply where none was due, and ends
  // the command with kUnexpectedReply instead (false, nothing sent).
  bool SendText(std::string_view text);
  // The one exception: the text goes out while a reply stays in BufIn for the next state.
  void SendTextKeepingReply(std::string_view text);
  void Receive();
  // Deletes as many characters from the front of BufIn as the token is long (only its length
  // counts), all of BufIn if it is shorter.
  void ConsumeBufIn(std::string_view token);
  void ClearBufIn();
  void SetDeviceID(uint16_t id);
  void SpeedUp();
  void SpeedDown();

  // Counts one resend request of the current transfer. True while the transfer's budget allows
  // serving it (the first kMaxResends requests); past it, reports kTooManyResends through
  // Error and gives false.
  bool CountResend();

  // The reply of a state that accepts "." and one failure token: fetches the reply; true when
  // BufIn begins with "." (left in place, for states that report before consuming it); when it
  // begins with `failure`, consumes that character and reports `message` through Error (for
  // kUnknown, "I", with the command refused as its detail); false while nothing has come. Any
  // other character ends the command with kUnexpectedReply.
  bool AwaitAck(char failure, std::string_view message);
  // The same, consuming the "." too.
  bool TakeAck(char failure, std::string_view message);

  // How a data reply of n characters and "." stands in BufIn (after Receive).
  enum class DataReply { Incomplete, Complete, Malformed };
  DataReply DataReplyState(size_t n) const;
  // Ends the command with kUnexpectedReply: the device sent `reply` where `expected` was due (a
  // text such as "\".\" or \"X\"" or "4 characters and \".\"").
  void UnexpectedReply(std::string_view reply, std::string_view expected);
  // Ends the command with kUnexpectedReply when the device has said more than the command asked
  // for: BufIn (after a fresh Receive) is not empty. True when it is empty.
  bool NothingLeftOver();
  // How the operator knows the text last sent, for the details above: the command in quotes by
  // default; the uploads and the effect-file player name the line.
  virtual std::string SentStep() const;

  // Whether BufIn begins with the token character.
  bool BufInStartsWith(char token) const { return !bufIn_.empty() && bufIn_[0] == token; }
  // Takes the one-character token off the front of BufIn.
  void Consume() { ConsumeBufIn(std::string_view(".", 1)); }

  std::string Command;     // the script line last offered; shortened while it is parsed
  int32_t RetryCount = 0;  // resend requests counted in the current transfer

 private:
  void Fire(const NotifyEvent& event) {
    if (event) event(*this);
  }
  // What ErrorDetail says when the device answers kUnknown ("I") to the command just sent.
  std::string RefusedCommandDetail() const;

  std::string bufIn_;
  std::string outText_;
  std::string errorText_;
  std::string errorDetail_;
  std::string infoText_;
  int32_t maxProgress_ = 100;
  uint32_t deviceId_ = 0;
  bool slow_ = false;
  DataFileLoader loader_;  // none: LoadDataFile
  bool busy_ = false;
};
