#pragma once
// The verdict on a run, as the operator reads it at a glance (the window's verdict, the line
// after an error, the station's table), and the one line that says what each component of the
// device holds now. Made from the run's facts alone, so that every screen and file says the same.

#include <string>
#include <string_view>

#include "record/runfacts.h"

enum class Verdict : uint8_t {
  Passed,          // the run completed
  Failed,          // an error, a stop, a time-out, a signal: the run did not complete
  NothingWritten,  // the run completed, but its script held no command
};

Verdict VerdictOf(const RunFacts& facts);
// "PASSED", "FAILED", "NOTHING WRITTEN".
std::string_view VerdictName(Verdict verdict);
// "passed", "failed", "nothing-written": the report's word.
std::string_view VerdictWord(Verdict verdict);

// "boot written, keyb0 partial, keyb1-3 untouched, PROMs untouched": every component in the
// run's order, neighbours in the same state together; "no component" for a script that names
// none.
std::string ComponentsSummary(const RunFacts& facts);
