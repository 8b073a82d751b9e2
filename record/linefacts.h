#pragma once
// What the account of a run reads from a script line that a manager took: the data file it
// loads, the component it concerns, the version text of a version line. It asks the one
// reading of script lines (managers/scriptline.h), as the managers do.

#include <optional>
#include <string>
#include <string_view>

struct LineFacts {
  enum class Kind : uint8_t {
    Other,         // nothing the records keep apart: prompts, waits, resets, "D", "F", "SYN"
    WriteData,     // "PB", "P0".."P3", "P4"/"P5": a data file programmed into the component
    WriteVersion,  // "V" and "UV"
    ReadVersion,   // "T"
  };
  Kind kind = Kind::Other;
  std::string component;                // see ComponentName; empty for Other
  std::string version;                  // WriteVersion, ReadVersion: the script's version text
};

// `line` is the trimmed line as the sequencer offered it.
LineFacts ReadLineFacts(std::string_view line);

// Names of components in records and reports: "keyb0".."keyb3" for the keyboard controller's
// banks, "prom1" and "prom2" for components 4 and 5; any other selector character stands for
// itself. The boot area is "boot" and the version of no component ("UV") "general".
std::string ComponentName(char selector);
std::string ComponentName(int32_t component);
