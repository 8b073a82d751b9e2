// Component skipping end to end: updater-cli with --skip (Manual mode) and --auto (Auto mode)
// against updater-devsim, read back from the device's transcript of the commands it received.
// Every spelling the managers take of a left-out component's "P", "V" and "F" lines reaches the
// device as "NP"; its "D" and "T" lines and the other components' lines are carried out.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "hex/hex.h"

namespace {

using Lines = std::vector<std::string>;

// The lines of each component that skipping replaces, in every spelling the managers take.
// PROM 1 is left without "P" lines where it must be carried out: each costs a 1 s pause.
const Lines kProm1Writes = {"P4 p.svf", "P 4 p.svf", "P4p.svf",    "  P\t4  p.svf ",
                            "V4 0200",  "V 4 0200",  "\tV4\t0200", "F4",
                            "F 4",      "F4 more"};
const Lines kKeyboardWrites = {"P0 k.hex", "P 1 k.hex", "P2k.hex", " P\t3 k.hex",
                               "V 3 0105", "V0 0105",   "F 2",     "F1 more"};
// Lines of the same components that are never replaced.
const Lines kReads = {"D4", "D 1", "T 4 0200", "T2 0105"};

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

long Count(const Lines& commands, const std::string& command) {
  return std::count(commands.begin(), commands.end(), command);
}

class SkippingTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    folder_.Write("p.svf", {"STATE RESET IDLE;"});
    folder_.Write("k.hex", {MakeHexRecord(kRecordData, 0x8000, "0102"), ":00000001FF"});
  }

  // Runs the script and gives the commands the device received; the run must complete.
  Lines RunAndTranscribe(const Lines& script, const QStringList& args,
                         const QStringList& device = {}) {
    folder_.Write("script.ini", script);
    const QString transcript = Folder() + "transcript.txt";
    DevSim sim(device + QStringList{"--transcript", transcript});
    const CliOutcome outcome = Run(args, sim.Path());
    sim.Stop();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return FileLines(transcript);
  }
};

TEST_F(SkippingTest, ManualModeLeavesOutEverySpellingOfAnUntickedComponent) {
  struct Case {
    const char* skip;
    Lines script;
    Lines absent;   // commands the device must not see
    Lines present;  // commands it must see
    long replaced;  // lines that reach it as "NP"
  } cases[] = {
      {"prom1",
       Concat({kProm1Writes, kReads, {"F5", "V 5 0102", "P0 k.hex"}}),
       {"P4", "V4", "F4"},
       {"D4", "T4", "D1", "T2", "F5", "V5", "P0"},
       static_cast<long>(kProm1Writes.size())},
      {"keyb",
       Concat({kKeyboardWrites, kReads, {"F4", "V 4 0200"}}),
       {"P0", "P1", "P2", "P3", "V0", "V3", "F1", "F2"},
       {"D4", "T4", "D1", "T2", "F4", "V4"},
       static_cast<long>(kKeyboardWrites.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    const Lines commands = RunAndTranscribe(c.script, {"--skip", c.skip});
    ASSERT_FALSE(commands.empty());
    for (const std::string& command : c.absent) EXPECT_EQ(Count(commands, command), 0) << command;
    for (const std::string& command : c.present) EXPECT_GE(Count(commands, command), 1) << command;
    EXPECT_EQ(Count(commands, "NP"), c.replaced);
    EXPECT_EQ(commands.back(), "FI");
  }
}

// A matching version read leaves out the component's lines further down: PROM 1 on its own, and
// for one matching bank all four banks of the keyboard controller. PROM 2 does not match.
TEST_F(SkippingTest, AutoModeLeavesOutEverySpellingOfAComponentWhoseVersionMatches) {
  const Lines script = Concat({{"T 4 0200", "T2 0105", "T5 0102"},
                               kProm1Writes,
                               kKeyboardWrites,
                               {"D4", "D 1", "F5", "V 5 0102"}});
  const Lines commands =
      RunAndTranscribe(script, {"--auto"}, {"--versions", "4=0200,2=0105,5=0101"});
  ASSERT_FALSE(commands.empty());
  for (const char* command : {"P4", "V4", "F4", "P0", "P1", "P2", "P3", "V0", "V3", "F1", "F2"}) {
    EXPECT_EQ(Count(commands, command), 0) << command;
  }
  for (const char* command : {"T4", "T2", "T5", "D4", "D1", "F5", "V5"}) {
    EXPECT_EQ(Count(commands, command), 1) << command;
  }
  EXPECT_EQ(Count(commands, "NP"), static_cast<long>(kProm1Writes.size() + kKeyboardWrites.size()));
}

// Without skipping the same lines reach the device as they are: the test above sees what
// skipping does, not what the script lacks.
TEST_F(SkippingTest, WithoutSkippingEverySpellingIsCarriedOut) {
  const Lines script = Concat({kKeyboardWrites, {"V4 0200", "V 4 0200", "F4", "F 4", "F4 more"}});
  const Lines commands = RunAndTranscribe(script, {"--auto"}, {"--versions", "4=0200,2=0105"});
  EXPECT_EQ(Count(commands, "NP"), 0);
  EXPECT_EQ(Count(commands, "V4"), 2);
  EXPECT_EQ(Count(commands, "F4"), 3);
  for (const char* command : {"P0", "P1", "P2", "P3", "V0", "V3", "F1", "F2"}) {
    EXPECT_EQ(Count(commands, command), 1) << command;
  }
}

}  // namespace
