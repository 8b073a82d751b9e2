// How a run that ends from outside names the step it stood in.

#include "sequencer/runplace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RunPlace, NamesTheStepAndAddsThePartialUpdateOnlyWhileWriting) {
  const struct {
    RunPlace place;
    std::string stopped;
  } cases[] = {
      {{"Upload Bank0", 3, "P0 keyb0.hex", true},
       "interrupted during \"Upload Bank0\" (script line 3: P0 keyb0.hex); the device holds a "
       "partial update; run the same update again"},
      {{"Reset", 2, "RS", false}, "interrupted during \"Reset\" (script line 2: RS)"},
      // The sequencer's own steps are named as the operator knows them, not by their words.
      {{"Start the device while pushing the ENTER button", 0, "SYN", false},
       "interrupted while waiting for the device's call"},
      {{"Device ID : 0417", 0, "SYN", false},
       "interrupted during \"Device ID : 0417\" (the device's identification)"},
      {{"Demo update done", 0, "FI", true},
       "interrupted while the device finished the update (FI); the device holds a partial "
       "update; run the same update again"},
      // A script's own "FI" line is named by its line, as any other.
      {{"Reset", 5, "FI", false}, "interrupted during \"Reset\" (script line 5: FI)"},
      {{"Click on button START to begin program operation", 0, "", false},
       "interrupted during \"Click on button START to begin program operation\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoppedDuring("interrupted", c.place), c.stopped);
  }
  // What the script holds is shown, never acting on the terminal the message goes to.
  EXPECT_EQ(StoppedDuring("interrupted", {"Reset", 4, "RS\x1b[2J\a", false}),
            "interrupted during \"Reset\" (script line 4: RS\\e[2J\\x07)");
  // A cause goes between the step and the advice.
  EXPECT_EQ(StoppedDuring("the port was lost", cases[0].place, "Error while opening /dev/x: gone"),
            "the port was lost during \"Upload Bank0\" (script line 3: P0 keyb0.hex): Error while "
            "opening /dev/x: gone; the device holds a partial update; run the same update again");
}

}  // namespace
