#pragma once
// THexUploader: what the boot loader manager and the keyboard manager share, the writing of a
// memory area of the device from an Intel HEX file that is loaded whole when the command starts.
//
// The dialogue:
//   program: the command word ("PB", "P0".."P3"); device: "." accepted, or "I";
//   device: "." once the area is erased, or "X";
//   program: line 0; device: "."; program: line 0 again; device: "."; program: line 1; ...; every
//     line of the file goes out as it was read, record or not, followed by "\r\n"; "R" asks for
//     the text last sent again, "X" ends the command;
//   program: the checksum record of the area (type 0C, the area's 16-bit sum or the text the
//     script gave); device: "." (sum correct) or "X".
// So N lines take N + 1 sendings. The resend requests of one command share one budget of
// kMaxResends. Where the two managers differ, UploadRules says.
//
// The file is read and checked whole (datafile.h) before the command word goes out: a file that
// is missing, empty, no regular file, too large, named out of the data folder, or holds a line the
// device would not write as the program reads it ends the command with nothing sent, and so does a
// checksum text that is not four hex digits: no area is erased for a file that cannot be written
// or a sum the device would never answer.
//
// The states live in the derived manager's state machine under its own numbers (UploadStates,
// named alike in both managers' enums); its Step() lets StepUpload() run them. Used from one
// thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "managers/gestionnaire.h"

constexpr std::string_view kEraseFailed = "Error while erasing !!!";
constexpr std::string_view kWriteFailed = "Error while writing!!!";
constexpr std::string_view kChecksumError = "Checksum Error";

// The derived manager's numbers of the upload states (UploadStatesOf takes them from its enum).
struct UploadStates {
  uint8_t loadFile;      // load the HEX file, send the command word
  uint8_t waitAccepted;  // "." or "I" to the command word
  uint8_t waitErase;     // "." or "X" once the area is erased
  uint8_t waitLine;      // "." , "R" or "X" to a line
  uint8_t sendSum;       // send the checksum record
  uint8_t waitSum;       // "." or "X" (and "R" where resent) to the checksum record
  uint8_t finish;        // drop the lines, no longer busy
  uint8_t parked;        // after an error, until Reset
};

template <class Manager>
constexpr UploadStates UploadStatesOf() {
  return {Manager::LoadFile, Manager::WaitAccepted, Manager::WaitErase, Manager::WaitLine,
          Manager::SendSum,  Manager::WaitSum,      Manager::Finish,    Manager::Parked};
}

// How one manager's upload differs from the other's.
struct UploadRules {
  UploadStates states;
  std::string_view emptyFile;  // the error of a file without lines
  // The boot loader counts the erase as one step of the operation bar and sets its maximum to
  // the lines + 2 when the file is loaded; the keyboard manager sets it to the lines at the erase
  // acknowledgement and counts every acknowledged sending only.
  bool eraseIsAStep;
  // The boot loader reports a failed write before it takes the "X" off; the keyboard manager
  // takes it off first.
  bool reportWriteFailureFirst;
  // The keyboard manager sends the checksum record again on "R" (from the shared budget) and
  // drops what follows the "." that accepts it; the boot loader leaves an "R" waiting.
  bool checksumAnswersResend;
};

// What one upload command sends and says; the manager fills it in when it takes the line.
struct UploadCommand {
  std::string word;        // "PB", "P0".."P3"
  std::string folder;      // the program folder, with its separator
  std::string name;        // the HEX file's name as the script line gives it
  std::string shownAs;     // how a file that cannot be loaded is named in the error
  std::string eraseInfo;   // logged when the command word is accepted
  std::string uploadInfo;  // logged when the area is erased
  std::string verifyInfo;  // logged with each sending of the checksum record
  ImageArea area{0, 0};    // whose sum the checksum record carries
  std::string sumText;     // sent instead of the area's sum when not empty
  // Whose steps the facts name (managerfact.h).
  char component = kBootComponent;
};

// Followed by the checksum text in double quotes; the detail says what it must be.
constexpr std::string_view kBadChecksumText = "Bad checksum in script : ";

// Whether a checksum text can go out in the checksum record: four of the digits 0-9, A-F, as the
// device compares its 16-bit sum. Anything else the device cannot answer as a sum.
bool IsChecksumText(std::string_view text);

class THexUploader : public TGestionnaire {
 public:
  // Back to idle with the base's defaults; the lines are dropped.
  void Reset() override;
  // From the command word until the device has judged the checksum record.
  bool Writing() const override;

  // The lines of the file of the current command, as read; empty between commands.
  const std::vector<std::string>& HexLines() const { return hexLines_; }
  // The checksum text the last loaded command sends instead of the area's sum; empty for none.
  const std::string& SumText() const { return sumText_; }

 protected:
  explicit THexUploader(const UploadRules& rules) : rules_(rules) {}

  // Starts an upload at the next step: the manager has taken its line.
  void BeginUpload(UploadCommand command);

  // Runs one step of the upload state the manager is in, its finish state included (the end of
  // every command of the manager, upload or not: the lines dropped, no longer busy, idle).
  // False, doing nothing, in the manager's other states.
  bool StepUpload();

  void Park() override;
  std::string SentStep() const override;

  uint8_t state_ = 0;  // the derived manager's state number; 0 is idle

 private:
  void LoadHexFile();
  void WaitForAccepted();
  void WaitForErase();
  void WaitForLine();
  void SendChecksum();
  void WaitForChecksum();
  void FinishCommand();
  // Line `index` as it goes out.
  std::string Sending(size_t index) const;

  const UploadRules rules_;
  UploadCommand command_;
  std::vector<std::string> hexLines_;
  std::string foundAt_;  // where the file was read, when not behind the data folder
  // The file as messages name it: where it was read.
  std::string ShownPath() const;
  size_t lineIndex_ = 0;  // the next line an acknowledgement brings; 0 until line 0 is repeated
  std::string sumText_;
};
