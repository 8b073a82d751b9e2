#pragma once
// TProgJtag: the manager of the two configuration PROMs on the device's JTAG chain
// (components 4 and 5).
//
// Script lines it takes (case-sensitive, letter first; blanks may stand before the digit):
//   "P<k> <file>"  plays the effect file <file> from the program folder into PROM k: the
//                  device accepts "P<k>" (with Slow: "S<k>", the link slowed, then "P<k>"),
//                  then gets one command record per statement (see svf.h), the data block of
//                  a data scan after its go-ahead ESC ".", and "." or "R" after each scan
//                  reply, which is checked here; the end record closes the transfer and the
//                  link returns to its fast speed.
//   "D<k>"         reads the PROM identifiers and logs them;
//   "F<k>"         sends the device's F command "F<k>" and waits for its ".".
// k is "4" or "5"; anything after the digit of "D" and "F" is ignored.
//
// The effect file is read whole when "P<k>" starts, like every file a run reads (textfile.h),
// and every line is translated and checked (datafile.h) before "P<k>"/"S<k>" goes out: a file
// that is missing, unreadable or empty, or a line that cannot be played, ends the command with
// nothing sent. Its lines are held until the command ends, fails or is reset, and no file stays
// open across steps. After "P<k>"/"S<k>" the manager waits
// kPauseAfterProgramMs on the injected clock before it looks at any reply (the device gets ready
// meanwhile); Step() keeps returning at once. Messages count lines from 1, comment lines
// included, and the operation bar's maximum is the file's line count.
//
// Resend requests, the device's "R" and the manager's own "R" to a damaged scan reply
// together, are a budget of kMaxResends for a whole effect file; the next one ends the run.
//
// Every failure goes through Error (gestionnaire.h), which drops the file's lines and parks the
// manager until Reset. Used from one thread only, like every manager.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "managers/clock.h"
#include "managers/gestionnaire.h"
#include "managers/svf.h"

constexpr std::string_view kUpdatingProms = "Updating Prom Devices";
constexpr std::string_view kExtractPromIds = "Extract Prom Devices ID";
constexpr std::string_view kIdNumber = "ID Number : ";  // followed by the identifiers
constexpr std::string_view kEffectFileEmpty = "Effect File Empty !!!";
// Followed by the line number, counted from 1, comment lines included.
constexpr std::string_view kEffectLineError = "Error in Effect file line : ";
constexpr std::string_view kEffectExecutionError = "Error while executing Effect file line : ";
// After the folder and the name of an effect file that exists but cannot be read.
constexpr std::string_view kFileUnreadable = " File cannot be read !!!";

class TProgJtag : public TGestionnaire {
 public:
  enum JtagState : uint8_t {
    Idle = 0,
    Failed = 1,                 // after Error, until Reset
    WaitSlowAccepted = 2,       // "." (left for WaitProgramAccepted) or "I" to "S<k>"
    AskIdentifiers = 3,         // send "D<k>"
    WaitIdAccepted = 4,         // "." or "I" to "D<k>"
    WaitIdentifiers = 5,        // sixteen characters and "."
    StartTransfer = 6,          // send "P<k>" or "S<k>", read the effect file
    WaitProgramAccepted = 7,    // "." or "I" to "P<k>", then the first record
    WaitRecordReply = 8,        // the first ".", "X" or "R" anywhere in BufIn
    WaitEndRecordReply = 9,     // the same, to the end record
    SendFCommand = 10,          // send the device's F command "F<k>"
    WaitFCommandAccepted = 11,  // "." or "I" to "F<k>"
    Done = 12,
    PauseAfterCommand = 13,  // after "P<k>"/"S<k>": nothing sent, nothing read
  };

  // programFolder: where effect files are looked up, with its trailing separator; it stands
  // directly in front of the name as written. clock times the pause after the command.
  TProgJtag(std::string programFolder, MillisecondClock clock);
  // Where the files its lines name are looked up (with its separator): a run from an update
  // package places them inside the package.
  void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }

  // Back to Idle with the base's defaults; the effect file's lines are dropped.
  void Reset() override;
  void Step() override;
  // From "P<k>"/"S<k>" until the device has acknowledged the end record.
  bool Writing() const override;

  JtagState State() const { return state_; }
  // The lines of the effect file of the current transfer; empty when none is under way.
  const std::vector<std::string>& EffectLines() const { return effectLines_; }
  // The working fields of the statement last translated.
  const SvfStatement& Statement() const { return statement_; }

 protected:
  void Park() override;
  std::string SentStep() const override;

 private:
  void Accept();
  void BeginTransfer();
  // Reads and checks the effect file whole; reports a file that cannot be played through Error.
  bool LoadEffectFile();
  void WaitForPause();
  void WaitForSlowAccepted();
  void WaitForIdAccepted();
  void WaitForProgramAccepted();
  bool Refused();
  void Feed();
  void WaitForRecordReply();
  void WaitForGoAhead();
  void WaitForScanReply();
  void CheckScan();
  void WaitForEndRecordReply();
  void WaitForIdentifiers();
  void SendCommand(char letter, JtagState next);
  void Finish();
  std::string LineNumber() const { return std::to_string(LinesRead); }

  JtagState state_ = Idle;
  std::vector<std::string> effectLines_;
  size_t LinesRead = 0;   // also the line number that messages report
  char Target = '4';      // the component digit of the current command
  std::string fileName_;  // of the "P<k>" line taken last
  SvfStatement statement_;
  uint32_t pauseStart_ = 0;
  std::string programFolder_;
  const MillisecondClock clock_;
};
