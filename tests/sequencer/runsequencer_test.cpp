#include "sequencer/runsequencer.h"

#include <gtest/gtest.h>

#include "hex/hex.h"
#include "sequencer_fixture.h"
#include "support/time_limit.h"

namespace {

using namespace std::chrono_literals;

class RunSequencerTest : public SequencerFixture {
 protected:
  TimeLimit limit_{30s};
};

TEST_F(RunSequencerTest, CarriesOutAWholeScript) {
  folder_.Write("boot.hex", {MakeHexRecord(kRecordData, 0x4000, "01020304"), ":00000001FF"});
  folder_.Write("keyb0.hex", {MakeHexRecord(kRecordData, 0x0000, "1122"), ":00000001FF"});
  Script({"rem a whole run", "PB boot.hex", "", "P0 keyb0.hex", "RS", "NP", "V3 0105", "T3 0105",
          "prompt Keyboard done", "wait 5"});
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  MakeSequencer();
  Start();
  ASSERT_TRUE(RunToEnd());

  EXPECT_EQ(panel_.ended, std::vector<bool>{true});
  EXPECT_TRUE(panel_.errorBoxes.empty());
  EXPECT_EQ(panel_.log,
            (std::vector<std::string>{
                kIdle, kHandshake, "Verify Device Type", "Boot Checksum : 0A1B", "Device ID : 0417",
                "Erase Extended Boot", "Upload Extended Boot", "Verify Checksum", "Erase Bank0",
                "Upload Bank0", "Verify Bank0", "Reset", "Keyboard done", kCompleted}));
  EXPECT_EQ(panel_.deviceIds, std::vector<uint32_t>{0x0417});
  // 1 + eight counting lines; one step for the handshake and one per line carried out.
  EXPECT_EQ(panel_.scriptBar.max, 9);
  EXPECT_EQ(panel_.scriptBar.position, 9);
  EXPECT_EQ(panel_.startCaption, "START");
  EXPECT_TRUE(panel_.quitEnabled);
  EXPECT_TRUE(panel_.portAndModeEnabled);
}

// The script bar's maximum is one for the handshake plus the lines dispatch carries out, so a
// completed run ends with it full: a command whose text holds "rem" counts, a line of blanks and
// an indented comment do not.
TEST_F(RunSequencerTest, TheScriptBarCountsExactlyTheLinesCarriedOut) {
  const std::vector<std::vector<std::string>> scripts = {
      {"prompt remember the cable", "RS", "rem a comment"},
      {"RS", "\t", "   rem indented", "NP"},
  };
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.front());
    panel_ = RecordingPanel();
    Script(script);
    MakeSequencer();
    Start();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(panel_.ended, std::vector<bool>{true});
    EXPECT_EQ(panel_.scriptBar.max, 3);
    EXPECT_EQ(panel_.scriptBar.position, 3);
    sequencer_.reset();
  }
}

TEST_F(RunSequencerTest, AnEmptyScriptGoesStraightToTheFinish) {
  Script({});
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  MakeSequencer();
  Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(panel_.ended, std::vector<bool>{true});
  EXPECT_EQ(panel_.log.back(), kCompleted);
}

// A program one answer ahead of its device takes the answer to the line before "FI" for "FI"'s;
// the device's own answer to "FI" then follows. So after "FI" the run listens: a reply token,
// even one that comes in a write of its own some milliseconds later, fails the run; the boot
// loader calling again (the simulated device calls at once after "FI") does not.
TEST_F(RunSequencerTest, ALateAnswerAfterTheFinishFailsTheRun) {
  Script({"RS"});
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "a second answer to FI" : "the call after FI");
    panel_ = RecordingPanel();
    sim::DeviceOptions options;
    options.split = true;  // one byte a write: the second "." comes after the program took one
    options.splitGapMs = 20;
    if (late) options.injections.push_back({sim::ReplyPoint::Command, "FI", 0, "."});
    ASSERT_NO_FATAL_FAILURE(StartDevice(options));
    MakeSequencer();
    Start();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(panel_.ended, std::vector<bool>{!late});
    EXPECT_EQ(panel_.log.back(), late ? "Unexpected reply from the device !!!" : kCompleted);
    sequencer_.reset();
    device_.reset();
  }
}

TEST_F(RunSequencerTest, ALineNobodyTakesIsASyntaxErrorWithItsLineNumber) {
  // The box shows the message alone; the line, trimmed as dispatched, travels beside it.
  struct Case {
    std::vector<std::string> script;
    std::string message;
    std::string detail;
  } cases[] = {
      {{"rem first", "RS", "REM capitals are no comment"},
       "Syntax Error in script file line : 3",
       "\"REM capitals are no comment\""},
      {{"", "   rem indented", "\tbogus"}, "Syntax Error in script file line : 3", "\"bogus\""},
      {{"pb boot.hex"}, "Syntax Error in script file line : 1", "\"pb boot.hex\""},
  };
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  for (const Case& c : cases) {
    panel_ = RecordingPanel();
    Script(c.script);
    MakeSequencer();
    Start();
    ASSERT_TRUE(RunToEnd()) << c.message;
    EXPECT_EQ(panel_.errorBoxes, std::vector<std::string>{c.message});
    EXPECT_EQ(panel_.errorDetails, std::vector<std::string>{c.detail});
    EXPECT_EQ(panel_.ended, std::vector<bool>{false});
    ASSERT_TRUE(RunUntil([&] { return panel_.log.back() == kIdle; }));  // idle again
    sequencer_.reset();
  }
}

TEST_F(RunSequencerTest, AMissingScriptEndsTheRunWithoutOpeningThePort) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  MakeSequencer("missing.ini");
  Start();
  ASSERT_TRUE(RunToEnd());
  const std::string message = folder_.Path() + "missing.ini File not found !!!";
  EXPECT_EQ(panel_.errorBoxes, std::vector<std::string>{message});
  EXPECT_EQ(panel_.log, (std::vector<std::string>{kIdle, message}));
  EXPECT_EQ(device_->Record().bytesIn, 0u);
  EXPECT_EQ(device_->Record().bytesOut, 0u);  // the device never started
}

TEST_F(RunSequencerTest, StopDuringTheHandshakeShowsNoBox) {
  sim::DeviceOptions silent;
  silent.silent = true;
  Script({"RS"});
  ASSERT_NO_FATAL_FAILURE(StartDevice(silent));
  MakeSequencer();
  Start();
  ASSERT_TRUE(RunUntil([&] { return Logged(kHandshake); }));
  ASSERT_TRUE(RunUntil([&] { return sequencer_->Link().IsLinkActive(); }, 1s));
  sequencer_->StartClick();  // STOP
  ASSERT_TRUE(RunUntil([&] { return panel_.log.back() == kIdle; }));
  EXPECT_TRUE(panel_.errorBoxes.empty());
  EXPECT_EQ(panel_.log, (std::vector<std::string>{kIdle, kHandshake, kIdle}));
  EXPECT_FALSE(sequencer_->Link().IsLinkActive());
  EXPECT_EQ(sequencer_->RunState(), RunSequencer::Idle);
}

TEST_F(RunSequencerTest, StopWhileAnErrorIsPendingShowsNoBox) {
  MakeSequencer("missing.ini");
  sequencer_->RunStep();  // idle
  sequencer_->StartClick();
  sequencer_->RunStep();  // the script cannot be read: an error is pending
  ASSERT_EQ(sequencer_->RunState(), RunSequencer::ErrorReported);
  sequencer_->StartClick();  // STOP
  for (int i = 0; i < 3; ++i) sequencer_->RunStep();
  EXPECT_TRUE(panel_.errorBoxes.empty());
  EXPECT_EQ(panel_.log.back(), kIdle);
}

TEST_F(RunSequencerTest, AManagerErrorEndsTheRunAndResetsEveryManager) {
  folder_.Write("boot.hex", {MakeHexRecord(kRecordData, 0x4000, "01020304")});
  Script({"RS", "PB boot.hex", "NP"});
  sim::DeviceOptions failing;
  failing.failures.push_back({sim::FailPoint::Erase, 0});
  ASSERT_NO_FATAL_FAILURE(StartDevice(failing));
  MakeSequencer();
  Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(panel_.errorBoxes, std::vector<std::string>{"Error while erasing !!!"});
  EXPECT_EQ(panel_.log.back(), "Error while erasing !!!");
  ASSERT_TRUE(RunUntil([&] { return panel_.log.back() == kIdle; }));
  EXPECT_FALSE(sequencer_->Link().IsLinkActive());

  // A second run starts from scratch: the parked boot loader manager was released.
  sequencer_->StartClick();
  ASSERT_TRUE(RunUntil([&] { return panel_.ended.size() == 2; }));
  EXPECT_EQ(panel_.errorBoxes.back(), "Error while erasing !!!");
}

TEST_F(RunSequencerTest, ManualModeSkipsTheUntickedComponents) {
  // The files do not exist: a line that is not skipped would end the run.
  Script({"P0 keyb0.hex", "V1 0100", "D0", "T4 0200", "P4 prom1.svf", "F5"});
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  panel_.selection = {.keyb = false, .prom1 = false, .prom2 = true};
  MakeSequencer();
  Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(panel_.errorBoxes.empty()) << panel_.errorBoxes.front();
  EXPECT_EQ(sequencer_->ScriptLines(),
            (std::vector<std::string>{"NP", "NP", "D0", "T4 0200", "NP", "F5"}));
}

TEST_F(RunSequencerTest, AutoModeSkipsAComponentWhoseVersionMatches) {
  sim::DeviceOptions options;
  options.versions = {{'4', "0200"}, {'2', "0105"}, {'5', "0300"}};
  ASSERT_NO_FATAL_FAILURE(StartDevice(options));
  panel_.autoMode = true;
  panel_.selection = {.keyb = false, .prom1 = true, .prom2 = true};  // ignored in Auto

  // Matching versions: the component's lines further down are skipped.
  folder_.Write("prom1.svf", {"STATE RESET IDLE;"});
  folder_.Write("keyb0.hex", {MakeHexRecord(kRecordData, 0x0000, "1122"), ":00000001FF"});
  folder_.Write("keyb3.hex", {MakeHexRecord(kRecordData, 0x0000, "3344"), ":00000001FF"});
  Script({"T4 0200", "P4 prom1.svf", "T2 0105", "P0 keyb0.hex", "P3 keyb3.hex"});
  MakeSequencer();
  Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(panel_.errorBoxes.empty()) << panel_.errorBoxes.front();
  EXPECT_EQ(sequencer_->ScriptLines(),
            (std::vector<std::string>{"T4 0200", "NP", "T2 0105", "NP", "NP"}));
  for (const std::string& command : device_->Record().commands) {
    EXPECT_FALSE(command.starts_with("P")) << command;
  }
  sequencer_.reset();

  // A version that differs skips nothing.
  panel_ = RecordingPanel();
  panel_.autoMode = true;
  Script({"T5 0301", "P5 prom2.svf"});
  MakeSequencer();
  Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(panel_.errorBoxes,
            std::vector<std::string>{folder_.Path() + "prom2.svf File not found !!!"});
}

TEST_F(RunSequencerTest, TheIdleMessageStandsOnceWhileIdle) {
  MakeSequencer();
  sequencer_->Start();
  RunUntil([] { return false; }, 200ms);  // about twenty ticks
  EXPECT_EQ(panel_.log, std::vector<std::string>{kIdle});
  EXPECT_EQ(panel_.startCaption, "START");
  EXPECT_TRUE(panel_.readIdEnabled);
}

}  // namespace
