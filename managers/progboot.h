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
//    line gives one (THexUploader: the upload; the erase counts as a step of the operation bar).
// Each Step runs one state. Every failure goes through Error (gestionnaire.h), which parks the
// manager until Reset. Used from one thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "managers/hexupload.h"

constexpr std::string_view kBootFileEmpty = "Boot File Empty !!!";
// The device refused the type offered ("X"): it is another kind of device.
constexpr std::string_view kBadDeviceType = "Bad type of device !!!";
// Logged once the device has answered the call: from here on a device is on the line.
constexpr std::string_view kVerifyDeviceType = "Verify Device Type";

class TProgBoot : public THexUploader {
 public:
  enum BootState : uint8_t {
    Idle = 0,
    LoadFile = 1,      // "PB": load the HEX file, send "PB"
    WaitAccepted = 2,  // "." or "I" to "PB"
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
  // Where the files its lines name are looked up (with its separator): a run from an update
  // package places them inside the package.
  void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }

  void Step() override;

  BootState State() const { return static_cast<BootState>(state_); }
  // The checksum text of the last "PB" line whose file was loaded; empty when it had none.
  const std::string& ExpectedSum() const { return SumText(); }

 private:
  void AcceptLine();
  void WaitForCall();
  void WaitForAnswer();
  void WaitForType();
  void ReadIdent();
  // Fetches the reply; true when BufIn begins with the token (left in place); otherwise removes
  // the first character of BufIn, whatever it is, when there is one.
  bool AwaitDroppingNoise(char token);

  std::string programFolder_;
};
