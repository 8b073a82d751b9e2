#pragma once
// The boot loader and keyboard manager tests' bench: a manager of type M in a program folder of
// its own that holds one HEX file, wired to a scripted device that expects a dialogue.

#include <string>

#include "scripted_device.h"
#include "support/temp_folder.h"
#include "upload_dialogue.h"

template <class M>
struct UploadRig {
  UploadRig(const std::string& fileName, const Lines& file, const Exchanges& dialogue) {
    folder.Write(fileName, file);
    for (const auto& [sent, reply] : dialogue) dev.Expect(sent).Reply(reply);
  }

  TempFolder folder;
  M manager{folder.Path()};
  ScriptedDevice dev{manager};
};
