#pragma once
// Why a serial port could not be opened, in words that say what to do about it. Qt Serial Port
// reports a port that another program holds (its lock file, or an exclusive open) with the same
// error as a device node the user may not open; only the latter is a matter of permissions (on
// Linux, of the dialout group). Any thread; reads the system (portuse.h) when called.

#include <string>

// `permissionRefused`: the port layer's error was a refusal of access (Qt's PermissionError);
// `systemText`: the port layer's own text. Gives:
//   - a port held by another process: "the port is in use by process 4242 (minicom)";
//   - a device node this user may not read and write: the system's text and, on Linux, that the
//     user may need to be a member of the dialout group;
//   - any other refusal: "the port is in use by another program (" systemText ")";
//   - any other failure: the system's text as it stands.
std::string ExplainOpenFailure(const std::string& device, bool permissionRefused,
                               const std::string& systemText);

// Why `device` is not to be opened although the system would let us: another process holds it
// without a lock file or an exclusive open (a terminal program, a modem manager probing the
// adapter), and two programs reading one line would each take the other's replies. "the port is
// in use by process 4242 (minicom)", as for a locked port; empty when no other process holds it.
std::string HeldElsewhere(const std::string& device);
