// The advice after an error: every message the program ends a run with is known, whether it
// stands alone, goes on after its constant (a line number, a quoted text, a device) or ends
// with it after a path.

#include "sequencer/nextstep.h"

#include <gtest/gtest.h>

#include <string>

#include "app/runendtext.h"
#include "link/comthreaddrv.h"
#include "managers/datafile.h"
#include "managers/gestionnaire.h"
#include "managers/hexupload.h"
#include "managers/instcrt.h"
#include "managers/progboot.h"
#include "managers/progjtag.h"
#include "managers/progpsd.h"
#include "managers/scriptline.h"

namespace {

// These advice texts are shared by several messages below; NextStep must return them word for
// word.
const std::string kPowerCycle = "power-cycle the device holding ENTER, then START again";
const std::string kCorrectLine = "correct the script line named above, then START again";
const std::string kRetryThenService =
    "run the same update again; if it fails again, have the device checked: its memory may be "
    "faulty";
const std::string kRetrySlower =
    "check the cable and the power, then run the same update again; if it happens again, choose "
    "Slow in the Speed menu";
const std::string kEmptyFile =
    "put the right file in place of the empty one the script names, then START again";

// Converts a message constant to std::string so that operator+ can add its line number, quoted
// text or path.
std::string S(std::string_view text) {
  return std::string(text);
}

// Each message is built the way a run would end with it: the constant alone, the constant followed
// by its value, or a path followed by the constant.
TEST(NextStep, GivesTheAdviceForEveryMessageARunEndsWith) {
  struct Case {
    std::string message;
    std::string advice;
  };
  // The line number 3 and this reason go into HexFileProblemMessage, whose text must still be
  // recognised as a problem in the named file.
  const LineProblem hexProblem{3, "checksum 4D, the record's bytes give 4C"};
  const Case cases[] = {
      {S(kEraseFailed), kPowerCycle},
      {S(kWriteFailed), kRetryThenService},
      {S(kChecksumError), kRetryThenService},
      {S(kWriteVersionFailed), kRetryThenService},
      {S(kReadVersionFailed), kRetryThenService},
      {S(kEffectExecutionError) + "12",
       "run the same update again; if it fails again, check that the effect file is meant for "
       "this device's PROMs"},
      {S(kTooManyResends), kRetrySlower},
      {S(kUnexpectedReply), kRetrySlower},
      {S(kInstructionUnknown), "check that the script is meant for this device, then START again"},
      {S(kBadDeviceType),
       "check that the device on the port is the one this update is meant for, then START again"},
      {S(kBootFileEmpty), kEmptyFile},
      {S(kKeybFileEmpty), kEmptyFile},
      {S(kEffectFileEmpty), kEmptyFile},
      {S(kSyntaxError) + "3", kCorrectLine},
      {S(kBadChecksumText) + "\"ZZZZ\"", kCorrectLine},
      {S(kBadWaitTime) + "\"soon\"", kCorrectLine},
      {S(kMissingComponent) + "\"V\"", kCorrectLine},
      {S(kMissingVersion) + "\"V3\"", kCorrectLine},
      {S(kBadVersion) + "\"V0\"", kCorrectLine},
      {S(kEffectLineError) + "2",
       "correct the effect file at the line named above (updater-svfprep prepares a vendor's "
       "file), then START again"},
      {"/opt/update/keyb0.hex" + S(kFileNotFound),
       "put the file named above in place, or correct its name, then START again"},
      {"/opt/update/prom1.svf" + S(kFileUnreadable),
       "let this user read the file named above, then START again"},
      {HexFileProblemMessage("/opt/update/boot.hex", hexProblem),
       "correct the file named above, then START again"},
      // The window's box, and updater-cli's line with the device and the reason after it.
      {S(kErrorWhileOpening),
       "check the cable and the Port menu, or close the program that holds the port"},
      {S(kErrorWhileOpening) + "/dev/ttyUSB0: No such file or directory",
       "check the cable and the Port menu, or close the program that holds the port"},
  };
  // The message is streamed on failure, so the row that failed is named.
  for (const Case& c : cases) {
    EXPECT_EQ(NextStep(c.message), c.advice) << c.message;
  }
}

// An empty message gives empty advice, like any text that only resembles a known message.
TEST(NextStep, KnowsNothingOfOtherTexts) {
  // Near misses: a constant inside another text, a line without its number, a file name that
  // merely holds " line ".
  const std::string others[] = {
      "",
      "Program operation completed",
      "Error while erasing !!! again",
      "the " + S(kSyntaxError) + "3",
      "/opt/a line x: b",
      "/opt/deadline 7",
  };
  for (const std::string& message : others) {
    EXPECT_EQ(NextStep(message), "") << message;
  }
  // Losing the device has its own advice, fetched without a message.
  EXPECT_EQ(NextStepAfterLostDevice(),
            "check the cable and the power, then run the same update again");
}

// ErrorBoxAdvice starts the advice with a capital and ends it with a full stop. When components
// are known, it adds a blank line and lists them with their states. A message without advice
// leaves only that list.
TEST(RunEndText, TheErrorBoxGivesTheAdviceThenWhatTheDeviceHolds) {
  RunFacts facts;
  EXPECT_EQ(ErrorBoxAdvice(kEraseFailed, facts),
            "Power-cycle the device holding ENTER, then START again.");
  // Builds ComponentFacts with only a name and a state set; the other fields keep their defaults.
  const auto component = [](const char* name, ComponentState state) {
    ComponentFacts facts;
    facts.component = name;
    facts.state = state;
    return facts;
  };
  facts.components = {component("boot", ComponentState::Written),
                      component("keyb0", ComponentState::Partial)};
  EXPECT_EQ(ErrorBoxAdvice(kEraseFailed, facts),
            "Power-cycle the device holding ENTER, then START again.\n\n"
            "The device now holds: boot written, keyb0 partial.");
  // Here the message has no advice, so only the list of what the device holds remains, with no
  // blank line before it.
  EXPECT_EQ(ErrorBoxAdvice("no advice for this", facts),
            "The device now holds: boot written, keyb0 partial.");
}

}  // namespace
