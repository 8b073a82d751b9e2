#pragma once
// What the operator can do after a run ended with an error, one piece of advice per message the
// program gives, for the window's error box and updater-cli's error line. Plain text, no Qt.
//
// The advice is written to follow the message after "; " or to stand alone once its first
// letter is raised: lower case, no full stop ("power-cycle the device holding ENTER, then START
// again").

#include <string_view>

// The advice for `message` as the status log shows it: "Error while erasing !!!", "Syntax Error
// in script file line : 3" (a message that goes on with a line number or a quoted text is known
// by its beginning), "/opt/update/keyb0.hex File not found !!!" (one that begins with a path, by
// its end), "Error while opening /dev/ttyUSB0: ..." (updater-cli's, with the device and the
// reason). Empty when the program knows nothing to add.
std::string_view NextStep(std::string_view message);

// The advice when the device went away in the middle of a run, or stopped answering until the
// run timed out: the message then says where the run stood, not why.
std::string_view NextStepAfterLostDevice();
