#pragma once
// TProgPsd: the manager of the device's keyboard controller, whose memory is addressed in
// banks 0 to 3.
//
// Script lines it takes (case-sensitive, at the start of the trimmed line; blanks may stand
// between the letter, the bank digit and the rest; the digit must be 0 to 3):
//  - "P" n file name: erase bank n, write it line by line from the HEX file found in the
//    program folder (the name is all the rest of the line, blanks inside included), and have
//    the device check the bank's sum: image 0x0000-0x7FFF for bank 0, 0x8000-0xFFFF for the
//    others;
//  - "D" n: read the controller's two-character identification number into the log;
//  - "F" n: the device command F for bank n.
// The upload is THexUploader's; the keyboard controller answers "R" to the checksum record too.
// Each Step runs one state. Every failure goes through Error (gestionnaire.h), which parks the
// manager until Reset. Used from one thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "managers/hexupload.h"

constexpr std::string_view kKeybFileEmpty = "Keyb File Empty !!!";

class TProgPsd : public THexUploader {
 public:
  enum PsdState : uint8_t {
    Idle = 0,
    LoadFile = 1,               // "P": load the HEX file, send "Pn"
    WaitAccepted = 2,           // "." or "I" to "Pn"
    WaitErase = 3,              // "." or "X" once the bank is erased
    Parked = 4,                 // after an error, until Reset
    WaitLine = 6,               // "." , "R" or "X" to a HEX line
    SendSum = 7,                // send the bank's checksum record (again after "R")
    WaitSum = 8,                // "." , "R" or "X" to the checksum record
    AskId = 9,                  // send "Dn"
    WaitIdAccepted = 10,        // "." or "I" to "Dn"
    WaitId = 11,                // 2 characters of identification number, "."
    SendFCommand = 12,          // send the device's F command "Fn"
    WaitFCommandAccepted = 13,  // "." or "I" to "Fn"
    Finish = 14,
  };

  // programFolder: where HEX files are looked up, with its trailing separator; it stands
  // directly in front of the name as written in the script line.
  explicit TProgPsd(std::string programFolder);
  // Where the files its lines name are looked up (with its separator): a run from an update
  // package places them inside the package.
  void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }

  void Step() override;

  PsdState State() const { return static_cast<PsdState>(state_); }
  // The bank of the current or last command, 0 to 3.
  int32_t Bank() const { return bank_; }

 private:
  void AcceptLine();
  void WaitForIdAccepted();
  void ReadId();
  // The command letter followed by the bank digit, as the device expects it.
  std::string CommandWord(char letter) const;
  std::string WithBank(std::string_view text) const;

  int32_t bank_ = 0;
  std::string programFolder_;
};
