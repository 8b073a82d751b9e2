#pragma once
// TProgBoot: the manager that talks to the device's boot loader.
//
// Script lines it takes (case-sensitive, at the start of the trimmed line):
//  - "SYN": wait for the boot loader's call "%", answer it, have the device type accepted
//    ("19", or "20" when the device asks for another offer with "R"), then read the boot
//    checksum and the device identifier and publish the identifier with SetDeviceID;
//  - "P", blanks, "B", blanks, file name, optionally a blank and a checksum text: erase the
//    extended boot area, write it line by line from the HEX file found in the program folder,
//    and have the device check the sum of image 0x4000-0x5FFF, or the checksum text when the
//    line gives one.
// Each Step runs one state. Every failure goes through Error, which stops being busy before
// OnError fires and parks the manager until Reset. Used from one thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "managers/gestionnaire.h"
#include "managers/hexupload.h"
#include "managers/scriptline.h"

constexpr std::string_view kBootFileEmpty = "Boot File Empty !!!";

class TProgBoot : public TGestionnaire {
 public:
  enum BootState : uint8_t {
    Idle = 0,
    LoadFile = 1,      // "PB": load the HEX file, send "PB"
    WaitAccepted = 2,  // "." or "I" to "PB"
    Unused = 3,        // never entered
    WaitCall = 4,      // the boot loader's "%"; other characters dropped one per step
    WaitAnswer = 5,    // "." to our "%"; other characters dropped one per step
    WaitIdent = 6,     // 4 digits of boot checksum, 4 of identifier, "."
    Parked = 7,        // after an error, until Reset
    WaitErase = 8,     // "." or "X" once the area is erased
    WaitType = 9,      // "." , "R" or "X" to a device type offer
    WaitLine = 10,     // "." , "R" or "X" to a HEX line
    SendSum = 11,      // send the checksum record
    WaitSum = 12,      // "." or "X" to the checksum record
    Finish = 13,
  };

  // programFolder: where HEX files are looked up, with its trailing separator; it stands
  // directly in front of the name as written in the script line.
  explicit TProgBoot(std::string programFolder);

  void Error(std::string_view text) override;
  void Reset() override;
  void Step() override;

  BootState State() const { return state_; }
  // The checksum text of the last "PB" line; empty when it had none.
  const std::string& ExpectedSum() const { return expectedSum_; }

 private:
  void AcceptLine();
  void WaitForCall();
  void WaitForAnswer();
  void WaitForType();
  void ReadIdent();
  void LoadHexFile();
  void WaitForAccepted();
  void WaitForErase();
  void WaitForLine();
  void SendChecksum();
  void WaitForChecksum();
  // Removes the first character of BufIn, whatever it is, when there is one.
  void DropOneCharacter();

  BootState state_ = Idle;
  ScriptLine line_;  // the "PB" line taken last
  std::string expectedSum_;
  HexUpload upload_;
  const std::string programFolder_;
};
