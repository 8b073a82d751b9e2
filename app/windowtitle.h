#pragma once
// The window's title: the program's name and the device identifier read last.

#include <cstdint>
#include <string>

#include "cmdline/programname.h"

// "(Device Id : 1A2B)": the identifier as four upper-case hex digits; "(Device Id Unknown)" for 0,
// which means none has been read.
std::string DeviceIdText(uint32_t id);
// The program's name, two blanks, DeviceIdText; then, when an update package is open, two
// blanks, a dash and what it is ("Release 4.2, signed by key 08E85E799F041099").
std::string WindowTitle(uint32_t id, const std::string& update = {});
