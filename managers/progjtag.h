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
//   "F<k>"         sends the device command "F<k>" and waits for its ".".
// k is "4" or "5"; anything after the digit of "D" and "F" is ignored.
//
// After "P<k>"/"S<k>" goes out the manager waits 1000 ms on the injected clock before it looks
// at any reply (the device gets ready meanwhile); Step() keeps returning at once.
//
// Resend requests, the device's "R" and the manager's own "R" to a damaged scan reply
// together, are a budget of 300 for a whole effect file; the 301st ends the run.
//
// Every failure goes through Error: OnError fires while Busy is still true, then the effect
// file is closed, Busy cleared (OnChangeBusy) and the manager parked until Reset. Reset leaves
// an open effect file open; the next OpenEffectFile closes it first, so no handle is lost.
// Used from one thread only, like every manager.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "managers/clock.h"
#include "managers/gestionnaire.h"
#include "managers/scriptline.h"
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


// What OpenEffectFile gives instead of a line count.
constexpr int32_t kEffectFileMissing = -1;
constexpr int32_t kEffectFileUnreadable = -2;

class TProgJtag : public TGestionnaire {
 public:
  enum JtagState : uint8_t {
    Idle = 0,
    Failed = 1,               // after Error, until Reset
    WaitSlowAccepted = 2,     // "." (left for WaitProgramAccepted) or "I" to "S<k>"
    AskIdentifiers = 3,       // send "D<k>"
    WaitIdAccepted = 4,       // "." or "I" to "D<k>"
    WaitIdentifiers = 5,      // sixteen characters and "."
    StartTransfer = 6,        // send "P<k>" or "S<k>", open the effect file
    WaitProgramAccepted = 7,  // "." or "I" to "P<k>", then the first record
    WaitRecordReply = 8,      // the first ".", "X" or "R" anywhere in BufIn
    WaitEndRecordReply = 9,   // the same, to the end record
    SendF = 10,               // send "F<k>"
    WaitFAccepted = 11,       // "." or "I" to "F<k>"
    Done = 12,
    PauseAfterCommand = 13,  // 1000 ms after "P<k>"/"S<k>": nothing sent, nothing read
  };

  // programFolder: where effect files are looked up, with its trailing separator; it stands
  // directly in front of the name as written. clock times the pause after the command.
  TProgJtag(std::string programFolder, MillisecondClock clock);
  ~TProgJtag() override;

  // Reports first (OnError while Busy), then closes the effect file, StopBusy, parks.
  void Error(std::string_view text) override;
  // Back to Idle with the base's defaults; an open effect file stays open.
  void Reset() override;
  void Step() override;

  // Closes a file left open by a stopped command, then opens the file at `path` and counts its
  // lines (CR LF, LF or a lone CR end a line; a last line without end counts). Gives the count
  // (0 for an empty file), kEffectFileMissing when nothing exists at `path` (nothing opened),
  // or kEffectFileUnreadable when it exists but cannot be opened or read (nothing left open).
  int32_t OpenEffectFile(const std::string& path);
  // Closes the effect file if one is open.
  void CloseEffectFile();
  // The first ".", "X" or "R" anywhere in BufIn; '\0' when there is none.
  char ReplyCode() const;

  JtagState State() const { return FState; }
  bool EffectFileOpen() const { return EffectFile != nullptr; }
  // The working fields of the statement last translated.
  const SvfStatement& Statement() const { return FStatement; }

 private:
  void Accept();
  void BeginTransfer();
  void WaitForPause();
  void WaitForSlowAccepted();
  void WaitForProgramAccepted();
  void Feed();
  void WaitForRecordReply();
  void CheckScan();
  void WaitForEndRecordReply();
  void WaitForIdentifiers();
  void SendCommand(char letter, JtagState next);
  void Finish();
  std::string LineNumber() const { return std::to_string(LinesRead); }

  JtagState FState = Idle;
  std::string EffectLine;  // read last; translated again when the device asks for its record
  int32_t LineCount = 0;
  int32_t LinesRead = 0;  // also the line number that messages report
  char Target = '4';      // the component digit of the current command
  std::string FileName;   // of the "P<k>" line taken last
  SvfStatement FStatement;
  std::FILE* EffectFile = nullptr;
  uint32_t PauseStart = 0;
  const std::string ProgramFolder;
  const MillisecondClock Clock;
};
