/*
 * Finds advice for a status-log message: the kAdvice rows are tried in order and the first match
 * wins; only then is the message checked for the shape of a HEX file problem. No match gives an
 * empty view.
 */
#include "sequencer/nextstep.h"

#include <array>

#include "link/comthreaddrv.h"
#include "managers/gestionnaire.h"
#include "managers/hexupload.h"
#include "managers/instcrt.h"
#include "managers/progboot.h"
#include "managers/progjtag.h"
#include "managers/progpsd.h"
#include "managers/scriptline.h"

namespace {

// A message either is the constant, goes on after it (a line number, a quoted text, the device
// and the system's reason), or ends with it after a path.
enum class Match : uint8_t { Whole, Begins, Ends };

// One row: the message constant, where it must sit in the text, and the advice given back.
struct Advice {
  std::string_view message;
  Match match;
  std::string_view nextStep;
};

// Nothing was sent for these: the run stopped before the device was touched by that line.
constexpr std::string_view kCorrectScriptLine =
    "correct the script line named above, then START again";
constexpr std::string_view kReplaceEmptyFile =
    "put the right file in place of the empty one the script names, then START again";
// The device itself failed a step it had begun: what it holds is unknown until it is written
// whole again.
constexpr std::string_view kRetryThenService =
    "run the same update again; if it fails again, have the device checked: its memory may be "
    "faulty";
constexpr std::string_view kRetrySlower =
    "check the cable and the power, then run the same update again; if it happens again, choose "
    "Slow in the Speed menu";

// Order matters: a Begins or Ends row placed above a Whole row whose constant it also matches
// would take that message's advice from it.
constexpr std::array kAdvice = {
    Advice{kEraseFailed, Match::Whole, "power-cycle the device holding ENTER, then START again"},
    Advice{kWriteFailed, Match::Whole, kRetryThenService},
    Advice{kChecksumError, Match::Whole, kRetryThenService},
    Advice{kWriteVersionFailed, Match::Whole, kRetryThenService},
    Advice{kReadVersionFailed, Match::Whole, kRetryThenService},
    Advice{kEffectExecutionError, Match::Begins,
           "run the same update again; if it fails again, check that the effect file is meant "
           "for this device's PROMs"},
    Advice{kTooManyResends, Match::Whole, kRetrySlower},
    Advice{kUnexpectedReply, Match::Whole, kRetrySlower},
    Advice{kInstructionUnknown, Match::Whole,
           "check that the script is meant for this device, then START again"},
    Advice{kBadDeviceType, Match::Whole,
           "check that the device on the port is the one this update is meant for, then START "
           "again"},
    Advice{kBootFileEmpty, Match::Whole, kReplaceEmptyFile},
    Advice{kKeybFileEmpty, Match::Whole, kReplaceEmptyFile},
    Advice{kEffectFileEmpty, Match::Whole, kReplaceEmptyFile},
    Advice{kSyntaxError, Match::Begins, kCorrectScriptLine},
    Advice{kBadChecksumText, Match::Begins, kCorrectScriptLine},
    Advice{kBadWaitTime, Match::Begins, kCorrectScriptLine},
    Advice{kMissingComponent, Match::Begins, kCorrectScriptLine},
    Advice{kMissingVersion, Match::Begins, kCorrectScriptLine},
    Advice{kBadVersion, Match::Begins, kCorrectScriptLine},
    Advice{kEffectLineError, Match::Begins,
           "correct the effect file at the line named above (updater-svfprep prepares a "
           "vendor's file), then START again"},
    Advice{kErrorWhileOpening, Match::Begins,
           "check the cable and the Port menu, or close the program that holds the port"},
    Advice{kFileNotFound, Match::Ends,
           "put the file named above in place, or correct its name, then START again"},
    Advice{kFileUnreadable, Match::Ends,
           "let this user read the file named above, then START again"},
};

// Whole needs equality, Begins a prefix, Ends a suffix; the final return covers only a value
// outside the three.
bool Matches(std::string_view message, const Advice& advice) {
  switch (advice.match) {
    case Match::Whole: return message == advice.message;
    case Match::Begins: return message.starts_with(advice.message);
    case Match::Ends: return message.ends_with(advice.message);
  }
  return false;
}

// A HEX file refused when it was loaded: "<path> line <n>: <what is wrong>"
// (HexFileProblemMessage).
bool IsHexFileProblem(std::string_view message) {
  // Every occurrence of " line " is tried, since a path may itself hold those letters.
  constexpr std::string_view kLine = " line ";
  for (size_t at = message.find(kLine); at != std::string_view::npos;
       at = message.find(kLine, at + 1)) {
    size_t end = at + kLine.size();
    const size_t digits = end;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
    if (end > digits && message.substr(end).starts_with(": ")) return true;
  }
  return false;
}

}  // namespace

std::string_view NextStep(std::string_view message) {
  for (const Advice& advice : kAdvice) {
    if (Matches(message, advice)) return advice.nextStep;
  }
  // Checked after the table, so a listed message that happens to have this shape keeps its own
  // advice.
  if (IsHexFileProblem(message)) return "correct the file named above, then START again";
  // An empty view tells the caller there is nothing to add after the message.
  return {};
}

// Kept out of kAdvice: it is chosen by what happened to the link, not by the text of a message.
std::string_view NextStepAfterLostDevice() {
  return "check the cable and the power, then run the same update again";
}
