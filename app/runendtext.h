#pragma once
// The texts the window shows when a run ends: what to do next and what the device holds now,
// from the run's facts and the advice table (sequencer/nextstep.h). Plain text, no Qt.

#include <string>
#include <string_view>

#include "record/runfacts.h"

// The advice as a sentence: its first letter raised, a full stop at its end ("Power-cycle the
// device holding ENTER, then START again."); empty when there is none.
std::string AdviceSentence(std::string_view advice);

// "The device now holds: boot written, keyb0 partial, keyb1-3 untouched, PROMs untouched.";
// empty when the run met no component (a script that was not read, or named none).
std::string DeviceHoldsLine(const RunFacts& facts);

// The error box's text below the message: the advice for `message`, then DeviceHoldsLine, each
// in a paragraph of its own; what is empty is left out.
std::string ErrorBoxAdvice(std::string_view message, const RunFacts& facts);

// What a failed run's verdict says of its end, in short: the error message, or "Stopped" for a
// run that ended without one (STOP).
std::string FailureText(const RunFacts& facts);
