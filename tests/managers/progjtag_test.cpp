#include "managers/progjtag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "scripted_device.h"
#include "support/descriptors.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Records of single statements, as the device receives them.
const std::string kEndIrIdle = ":0100000601F8\r\n";      // ENDIR IDLE;
const std::string kEndDrIdle = ":0100000701F7\r\n";      // ENDDR IDLE;
const std::string kStatePath = ":020000050001F8\r\n";    // STATE RESET IDLE;
const std::string kRunTest = ":04000004000003E80D\r\n";  // RUNTEST 1000 TCK;
const std::string kEndIrReset = ":0100000600F9\r\n";     // ENDIR RESET;
const std::string kReadBackScan = ":01000872FE87\r\n";   // SIR 8 TDI (FE) TDO (01);
const std::string kDataScan = ":010010630686\r\n";       // SDR 16 TDI (A5C3);
const std::string kDataBlock = "C3A568";                 // its data block: no ":", no line end
const std::string kEnd = ":00000001FF\r\n";
const std::string kEsc = "\x1b";
const std::string kGoAhead = kEsc + ".";

class JtagTest : public ::testing::Test {
 protected:
  // Writes the text as it stands: tests choose their own line ends.
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(folder + name, std::ios::binary) << text;
  }

  // Steps until the manager is idle again or parked, for at most maxSteps steps.
  static void StepWhileBusy(ScriptedDevice& device, TProgJtag& manager, int maxSteps = 10000) {
    for (int i = 0; i < maxSteps && manager.Busy(); ++i) device.Step();
  }

  TempFolder temp;
  const std::string folder = temp.Path();
  uint32_t now = 0;
  uint32_t tick = 10;  // each read of the clock is one 10 ms timer tick later
  MillisecondClock clock = [this] { return now += tick; };
  TProgJtag jtag{folder, clock};
  ScriptedDevice dev{jtag};
};

TEST_F(JtagTest, PlaysAnEffectFileRecordByRecord) {
  WriteFile("prom1.svf", "// PROM 1\r\nENDIR IDLE;\r\nSTATE RESET IDLE;\r\nRUNTEST 1000 TCK;\r\n");
  dev.Expect("P4").Reply(".");
  dev.Expect(kEndIrIdle).Reply(".");
  dev.Expect(kStatePath).Reply(".");
  dev.Expect(kRunTest).Reply(".");
  dev.Expect(kEnd).Reply(".");
  dev.Run("P4 prom1.svf");

  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(jtag.State(), TProgJtag::Idle);
  EXPECT_TRUE(jtag.EffectLines().empty());
  EXPECT_EQ(dev.events, (std::vector<std::string>{
                            "OnChangeBusy(true)",
                            "OnSend(P4)",
                            "OnChangeMaxProgress(4)",  // every line, the comment too
                            "OnInfo(Updating Prom Devices)",
                            "OnChangeBufIn",
                            "OnSend(" + kEndIrIdle + ")",
                            "OnChangeBufIn",
                            "OnStepProgress",
                            "OnSend(" + kStatePath + ")",
                            "OnChangeBufIn",
                            "OnStepProgress",
                            "OnSend(" + kRunTest + ")",
                            "OnChangeBufIn",
                            "OnStepProgress",
                            "OnSend(" + kEnd + ")",
                            "OnChangeBufIn",
                            "OnSpeedUp",  // also without Slow
                            "OnChangeBusy(false)",
                        }));
}

// From the moment "P4" has gone out until the device has acknowledged the end record, the PROM
// holds a part of the update; before and after, it does not.
TEST_F(JtagTest, WritesThePromFromTheCommandUntilTheEndRecordIsAcknowledged) {
  WriteFile("f.svf", "ENDIR IDLE;\n");
  dev.Expect("P4").Reply(".");
  dev.Expect(kEndIrIdle).Reply(".");
  dev.Expect(kEnd).Reply(".");
  dev.Run("P4 f.svf", 0);  // taken: nothing has gone out yet
  ASSERT_TRUE(jtag.Busy());
  EXPECT_FALSE(jtag.Writing());
  std::vector<bool> writing;  // after each step; the pause takes many
  while (jtag.Busy()) {
    dev.Step();
    writing.push_back(jtag.Writing());
  }
  EXPECT_TRUE(dev.Done());
  ASSERT_GT(writing.size(), 2u);
  std::vector<bool> expected(writing.size() - 2, true);
  expected.insert(expected.end(), {false, false});  // the end record acknowledged, then done
  EXPECT_EQ(writing, expected);
}

TEST_F(JtagTest, SlowTransferTakesTheAcceptanceOfS4ForP4) {
  WriteFile("f.svf", "ENDIR IDLE;\n");
  jtag.SetSlow(true);
  dev.Expect("S4").Reply(".");
  dev.Expect("P4");  // no second "."
  dev.Expect(kEndIrIdle).Reply(".");
  dev.Expect(kEnd).Reply(".");

  dev.Run("P4 f.svf", 0);
  for (int i = 0; i < 1000 && dev.sent.size() < 2; ++i) dev.Step();
  ASSERT_EQ(dev.sent.size(), 2u);
  dev.Step();  // the first record at once
  ASSERT_EQ(dev.sent.size(), 3u);
  StepWhileBusy(dev, jtag);

  EXPECT_TRUE(dev.Done());
  EXPECT_TRUE(dev.errors.empty());
  const auto at = [&](const std::string& event) {
    return std::find(dev.events.begin(), dev.events.end(), event) - dev.events.begin();
  };
  EXPECT_EQ(at("OnSpeedDown") + 1, at("OnSend(P4)"));
  EXPECT_EQ(at("OnSend(" + kEnd + ")") + 2, at("OnSpeedUp"));
  EXPECT_EQ(std::count(dev.events.begin(), dev.events.end(), "OnSpeedDown"), 1);
}

TEST_F(JtagTest, PausesOneSecondAfterTheCommandBeforeReadingAnyReply) {
  WriteFile("f.svf", "ENDIR IDLE;\n");
  tick = 0;
  now = 0xFFFFFF00u;  // the pause runs across the clock's wrap
  dev.Expect("P4").Reply(".");
  dev.Expect(kEndIrIdle).Reply(".");
  dev.Expect(kEnd).Reply(".");

  dev.Run("P4 f.svf", 0);
  dev.Step();
  ASSERT_EQ(dev.sent, (std::vector<std::string>{"P4"}));
  dev.Step(20);
  now += 999;
  dev.Step();
  EXPECT_EQ(jtag.State(), TProgJtag::PauseAfterCommand);
  EXPECT_EQ(dev.sent.size(), 1u);
  EXPECT_EQ(jtag.BufIn(), "");  // the "." waits with the owner
  EXPECT_TRUE(dev.infos.empty());

  now += 1;
  dev.Step();
  EXPECT_EQ(jtag.State(), TProgJtag::WaitProgramAccepted);
  EXPECT_EQ(dev.sent.size(), 1u);
  dev.Step();
  EXPECT_EQ(dev.sent.size(), 2u);
  StepWhileBusy(dev, jtag);
  EXPECT_TRUE(dev.Done());
}

// Scans whose dialogue goes beyond one record and its ".": each ends well, with one step of the
// operation bar for its one statement.
TEST_F(JtagTest, PlaysDataBlocksAndScanRepliesAsTheDeviceAsksForThem) {
  struct Case {
    const char* what;
    const char* file;
    std::vector<std::pair<std::string, std::string>> dialogue;  // sent text, device reply
  } cases[] = {
      // The block only after the go-ahead; "R" brings the record again, then its block after a
      // new go-ahead.
      {"data block",
       "SDR 16 TDI (A5C3);\n",
       {{"P4", "."},
        {kDataScan, kGoAhead},
        {kDataBlock, "R"},
        {kDataScan, kGoAhead},
        {kDataBlock, "."},
        {kEnd, "."}}},
      {"scan reply of a data block",
       "SDR 16 TDI (A5C3) TDO (0102);\n",
       {{"P4", "."},
        {":010010730676\r\n", kGoAhead},
        {kDataBlock, "020103" + kGoAhead},
        {".", "."},
        {kEnd, "."}}},
      // A good scan reply is answered ".", a damaged one (sum 02 is wrong for 01) "R".
      {"damaged scan reply",
       "SIR 8 TDI (FE) TDO (01);\n",
       {{"P4", "."},
        {kReadBackScan, "0102" + kGoAhead},
        {"R", "0101" + kGoAhead},
        {".", "."},
        {kEnd, "."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("f.svf", c.file);
    TProgJtag manager(folder, clock);
    ScriptedDevice device(manager);
    for (const auto& [sent, reply] : c.dialogue) device.Expect(sent).Reply(reply);
    device.Run("P4 f.svf");

    EXPECT_TRUE(device.Done());
    EXPECT_TRUE(device.errors.empty());
    EXPECT_EQ(device.progressSteps, 1);
  }
}

// The go-ahead is ESC and "." and nothing more: the device waits for the data block then, so
// anything after it is no reply of the device's to anything the program sent.
TEST_F(JtagTest, ASurplusAfterTheGoAheadEndsTheCommandBeforeTheDataBlock) {
  WriteFile("f.svf", "SDR 16 TDI (A5C3);\n");
  dev.Expect("P4").Reply(".");
  dev.Expect(kDataScan).Reply(kGoAhead + "#");
  dev.Run("P4 f.svf", 300);
  ASSERT_TRUE(dev.Done());
  EXPECT_EQ(dev.rx, "#");  // exactly ESC and "." were taken
  EXPECT_EQ(dev.errors, std::vector<std::string>{std::string(kUnexpectedReply)});
  EXPECT_EQ(jtag.State(), TProgJtag::Failed);
}

// Each record takes one answer at the front of what came: noise before it, a second answer after
// it, or a bare "." where a scan reply is due is no answer to the record.
TEST_F(JtagTest, OneAnswerARecordAndNothingElse) {
  const struct {
    const char* what;
    const char* file;
    std::string reply;
    const char* detail;
  } cases[] = {
      {"noise before the dot", "ENDIR IDLE;\n", "Z.",
       "the device answered \"Z.\" to the record of effect-file line 1"},
      {"two dots", "ENDIR IDLE;\nENDDR IDLE;\n", "..",
       "the device sent \".\" after its answer to the record of effect-file line 1"},
      {"a dot where the scan reply is due", "SIR 8 TDI (FE) TDO (01);\n", ".",
       "the device answered \".\" to the record of effect-file line 1"},
      {"more after the scan reply", "SIR 8 TDI (FE) TDO (01);\n", "0101" + kGoAhead + ".",
       "the device answered \"0101"},
      // An "R" the device gave to the record before, arrived late: no damage to ask again for.
      {"a token inside the scan reply", "SIR 8 TDI (FE) TDO (01);\n", "01R01" + kGoAhead,
       "the device answered \"01R01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("f.svf", c.file);
    TProgJtag manager(folder, clock);
    ScriptedDevice device(manager);
    device.Expect("P4").Reply(".");
    const std::string record = std::string(c.file).starts_with("ENDIR") ? kEndIrIdle : kReadBackScan;
    device.Expect(record).Reply(c.reply);
    device.Run("P4 f.svf", 300);
    EXPECT_TRUE(device.Done());
    EXPECT_EQ(device.errors, std::vector<std::string>{std::string(kUnexpectedReply)});
    ASSERT_EQ(device.details.size(), 1u);
    EXPECT_TRUE(device.details[0].starts_with(c.detail)) << device.details[0];
    EXPECT_EQ(manager.State(), TProgJtag::Failed);
  }
}

TEST_F(JtagTest, AMismatchingScanIsReportedAfterTheAckHasGoneOut) {
  WriteFile("f.svf", "// scan\nSIR 8 TDI (FE) TDO (01);\nENDIR IDLE;\n");
  dev.Expect("P4").Reply(".");
  dev.Expect(kReadBackScan).Reply("0202" + kGoAhead);
  dev.Expect(".");
  dev.Run("P4 f.svf");

  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.errors, (std::vector<std::string>{"Error while executing Effect file line : 2"}));
  EXPECT_EQ(dev.details,
            (std::vector<std::string>{"TDO expected 01, read 02, no MASK: bits 0, 1 differ"}));
  ASSERT_GE(dev.events.size(), 3u);
  EXPECT_EQ(dev.events[dev.events.size() - 3], "OnSend(.)");
}

TEST_F(JtagTest, ACommentOnlyFileSendsTheEndRecordAtOnce) {
  WriteFile("f.svf", "// one\n  // two\n");
  dev.Expect("P5").Reply(".");
  dev.Expect(kEnd).Reply(".");
  dev.Run("P5 f.svf");

  EXPECT_TRUE(dev.Done());
  EXPECT_TRUE(dev.errors.empty());
  EXPECT_EQ(dev.maxProgress, 2);
  EXPECT_EQ(dev.progressSteps, 0);
}

// One failing dialogue: what the device says to each text, and how the run ends.
struct FailureCase {
  const char* what;
  std::string command;
  const char* file;  // content of f.svf; null: no file
  bool slow;
  std::vector<std::pair<std::string, std::string>> dialogue;  // sent text, device reply
  std::string error;
  bool errorAfterFolder = false;  // the message starts with the program folder
  std::string leftInBuffer = "";
  bool speedUp = false;  // the link went back to its fast speed
  std::string detail = "";
};

TEST_F(JtagTest, FailuresEndTheRunWithTheirMessage) {
  const std::string kTooMany(kTooManyResends);
  const std::string kUnknownMessage(kInstructionUnknown);
  const std::vector<FailureCase> cases = {
      // A file that cannot be played to its end is refused before "P4" or "S4" goes out.
      {"missing file", "P4 nofile.svf", nullptr, false, {}, "nofile.svf File not found !!!", true},
      {"missing file, slow",
       "P5 nofile.svf",
       nullptr,
       true,
       {},
       "nofile.svf File not found !!!",
       true},
      {"a folder, not a file", "P4 .", nullptr, false, {}, ". File not found !!!", true},
      {"empty file", "P4 f.svf", "", false, {}, "Effect File Empty !!!"},
      {"malformed line 3",
       "P4 f.svf",
       "ENDIR IDLE;\nENDDR IDLE;\nsir 8 tdi (fe);\nENDIR RESET;\n",
       false,
       {},
       "Error in Effect file line : 3",
       false,
       "",
       false,
       "\"sir 8 tdi (fe);\": a keyword in lower case, as vendor tools write SVF; prepare the file "
       "with updater-svfprep"},
      {"a value the record would carry as it is",
       "P4 f.svf",
       "ENDIR IDLE;\nSIR 8 TDI (GG);\n",
       false,
       {},
       "Error in Effect file line : 2",
       false,
       "",
       false,
       "\"SIR 8 TDI (GG);\": what it sends would carry \"G\", which is not a hex digit"},
      {"X to line 5",
       "P4 f.svf",
       "// one\nENDIR IDLE;\n// three\nENDDR IDLE;\nENDIR RESET;\nENDIR IDLE;\n",
       false,
       {{"P4", "."}, {kEndIrIdle, "."}, {kEndDrIdle, "."}, {kEndIrReset, "X."}},
       "Error while executing Effect file line : 5",
       false,
       ".",
       false,
       "the device answered \"X\" to \"ENDIR RESET;\""},
      {"X to a data block",
       "P4 f.svf",
       "SDR 16 TDI (A5C3);\n",
       false,
       {{"P4", "."}, {kDataScan, kGoAhead}, {kDataBlock, "X"}},
       "Error while executing Effect file line : 1",
       false,
       "",
       false,
       "the device answered \"X\" to \"SDR 16 TDI (A5C3);\""},
      {"I to P4",
       "P4 f.svf",
       "ENDIR IDLE;\n",
       false,
       {{"P4", "I."}},
       kUnknownMessage,
       false,
       ".",
       false,
       "the device does not know the command \"P4\""},
      {"I to S4",
       "P4 f.svf",
       "ENDIR IDLE;\n",
       true,
       {{"S4", "I"}},
       kUnknownMessage,
       false,
       "",
       false,
       "the device does not know the command \"S4\""},
      {"X to the end record",
       "P4 f.svf",
       "// only\n",
       false,
       {{"P4", "."}, {kEnd, "X"}},
       kUnknownMessage,
       false,
       "",
       true,
       "the device answered \"X\" to the end record"},
      {"R to the end record",
       "P4 f.svf",
       "// only\n",
       false,
       {{"P4", "."}, {kEnd, "R"}},
       kTooMany,
       false,
       "",
       true},
      {"I to D4",
       "D4",
       nullptr,
       false,
       {{"D4", "I"}},
       kUnknownMessage,
       false,
       "",
       false,
       "the device does not know the command \"D4\""},
      {"I. to F5: only the I is taken",
       "F5",
       nullptr,
       false,
       {{"F5", "I."}},
       kUnknownMessage,
       false,
       ".",
       false,
       "the device does not know the command \"F5\""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder + "f.svf");
    if (c.file) WriteFile("f.svf", c.file);
    TProgJtag manager(folder, clock);
    ScriptedDevice device(manager);
    manager.SetSlow(c.slow);
    for (const auto& [sent, reply] : c.dialogue) device.Expect(sent).Reply(reply);
    device.Run(c.command);

    EXPECT_TRUE(device.Done());
    const std::string error = (c.errorAfterFolder ? folder : "") + c.error;
    EXPECT_EQ(device.errors, std::vector<std::string>{error});
    EXPECT_EQ(device.details, std::vector<std::string>{c.detail});
    ASSERT_GE(device.events.size(), 2u);
    // No longer busy, then reported: the one error contract of every manager.
    EXPECT_EQ(device.events[device.events.size() - 2], "OnChangeBusy(false)");
    EXPECT_EQ(device.events.back(), "OnError(" + error + ")");
    EXPECT_EQ(manager.State(), TProgJtag::Failed);
    EXPECT_TRUE(manager.EffectLines().empty());
    EXPECT_EQ(device.rx, c.leftInBuffer);
    EXPECT_EQ(std::count(device.events.begin(), device.events.end(), "OnSpeedUp"),
              c.speedUp ? 1 : 0);
  }
}

TEST_F(JtagTest, AParkedManagerIgnoresEveryLineUntilReset) {
  dev.Expect("F4").Reply("I");
  dev.Run("F4");
  ASSERT_EQ(jtag.State(), TProgJtag::Failed);

  jtag.SetCommand("D4");
  dev.Step(3);
  EXPECT_EQ(jtag.State(), TProgJtag::Failed);
  EXPECT_FALSE(jtag.Busy());
  EXPECT_EQ(dev.sent.size(), 1u);

  jtag.Reset();
  EXPECT_EQ(jtag.State(), TProgJtag::Idle);
  dev.Expect("D4");
  dev.Run("D4", 1);
  EXPECT_TRUE(dev.Done());
}

// Resend requests of one file, spread over two records: the device's "R" replies and the
// manager's own "R" to a damaged scan reply share one budget of 300.
TEST_F(JtagTest, ServesThreeHundredResendsPerFileAndFailsOnTheNext) {
  WriteFile("f.svf", "SIR 8 TDI (FE) TDO (01);\nENDIR IDLE;\n");
  struct Case {
    int secondRecordResends;
    bool served;
  } cases[] = {{199, true}, {200, false}};  // 100 + 1 + these
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondRecordResends);
    TProgJtag manager(folder, clock);
    ScriptedDevice device(manager);
    device.Expect("P4").Reply(".");
    for (int i = 0; i < 100; ++i) device.Expect(kReadBackScan).Reply("R");
    device.Expect(kReadBackScan).Reply("0102" + kGoAhead);
    device.Expect("R").Reply("0101" + kGoAhead);
    device.Expect(".").Reply(".");
    const int lastServed = c.served ? c.secondRecordResends : c.secondRecordResends - 1;
    for (int i = 0; i < lastServed; ++i) device.Expect(kEndIrIdle).Reply("R");
    if (c.served) {
      device.Expect(kEndIrIdle).Reply(".");
      device.Expect(kEnd).Reply(".");
    } else {
      device.Expect(kEndIrIdle).Reply("R");
    }
    device.Run("P4 f.svf");

    EXPECT_TRUE(device.Done());
    if (c.served) {
      EXPECT_TRUE(device.errors.empty());
      EXPECT_EQ(manager.State(), TProgJtag::Idle);
    } else {
      EXPECT_EQ(device.errors, std::vector<std::string>{std::string(kTooManyResends)});
    }
  }
}

TEST_F(JtagTest, TheManagersOwnResendCanSpendTheLastOfTheBudget) {
  WriteFile("f.svf", "SIR 8 TDI (FE) TDO (01);\n");
  dev.Expect("P4").Reply(".");
  for (int i = 0; i < 300; ++i) dev.Expect(kReadBackScan).Reply("R");
  dev.Expect(kReadBackScan).Reply("0102" + kGoAhead);  // damaged: the 301st, no "R" goes out
  dev.Run("P4 f.svf");

  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.errors, std::vector<std::string>{std::string(kTooManyResends)});
}

TEST_F(JtagTest, ReadsTheIdentifiersInReversedByteOrder) {
  dev.Expect("D4").Reply(".").Reply("0123456789ABCDEF.");
  dev.Run("D4 anything");

  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.infos,
            (std::vector<std::string>{"Extract Prom Devices ID", "ID Number : EFCDAB8967452301"}));
  EXPECT_EQ(jtag.State(), TProgJtag::Idle);
  EXPECT_EQ(dev.rx, "");
}

TEST_F(JtagTest, AnIdentifiersReplyWithItsDotElsewhereEndsTheCommand) {
  for (const char* reply : {"0123456789ABCDE.", "0123456789ABCDEF0.", ".0123456789ABCDEF."}) {
    SCOPED_TRACE(reply);
    TProgJtag manager(folder, clock);
    ScriptedDevice device(manager);
    device.Expect("D5").Reply(".").Reply(reply);
    device.Run("D5", 50);

    EXPECT_TRUE(device.Done());
    EXPECT_EQ(manager.State(), TProgJtag::Failed);
    EXPECT_EQ(device.errors, std::vector<std::string>{std::string(kUnexpectedReply)});
    EXPECT_EQ(device.infos, std::vector<std::string>{"Extract Prom Devices ID"});
  }
}

TEST_F(JtagTest, FEndsSilentlyOnItsAck) {
  dev.Expect("F5").Reply(".");
  dev.Run("F5");

  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.events, (std::vector<std::string>{"OnChangeBusy(true)", "OnSend(F5)",
                                                  "OnChangeBufIn", "OnChangeBusy(false)"}));
}

TEST_F(JtagTest, TakesOnlyItsOwnCommandWords) {
  WriteFile("prom1.svf", "ENDIR IDLE;\n");
  WriteFile("my prom.svf", "ENDDR IDLE;\n");
  struct Case {
    const char* line;
    const char* command;  // sent first; null: the line is not taken
    std::string record;   // the first record, for "P": shows which file is played
  } cases[] = {
      {"P4 prom1.svf", "P4", kEndIrIdle},
      {"P 4 prom1.svf", "P4", kEndIrIdle},
      {"P4prom1.svf", "P4", kEndIrIdle},
      {"P4 \tprom1.svf \t", "P4", kEndIrIdle},
      {"P5 my prom.svf", "P5", kEndDrIdle},
      {"D4", "D4", ""},
      {"D 5 more", "D5", ""},
      {"F4 more", "F4", ""},
      {"P6 x.svf", nullptr, ""},
      {"PB boot.hex", nullptr, ""},
      {"P0 keyb.hex", nullptr, ""},
      {"D3", nullptr, ""},
      {"F", nullptr, ""},
      {"p4 x.svf", nullptr, ""},
      {" P4 prom1.svf", nullptr, ""},
      {"DP4 prom1.svf", nullptr, ""},  // a "D" line is never taken as "P"
      {"NP", nullptr, ""},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TProgJtag manager(folder, clock);
    ScriptedDevice device(manager);
    manager.SetCommand(c.line);
    device.Step();
    EXPECT_TRUE(device.sent.empty());  // nothing goes out in the accepting step
    EXPECT_EQ(manager.Busy(), c.command != nullptr);
    if (!c.command) {
      device.Step(2);
      EXPECT_TRUE(device.sent.empty());
      EXPECT_EQ(manager.State(), TProgJtag::Idle);
      continue;
    }
    if (c.record.empty()) {
      device.Expect(c.command);
      device.Step();
    } else {
      device.Expect(c.command).Reply(".");
      device.Expect(c.record).Reply(".");
      device.Expect(kEnd).Reply(".");
      StepWhileBusy(device, manager);
      EXPECT_TRUE(device.errors.empty());
    }
    EXPECT_TRUE(device.Done());
  }
}

// The effect file is read whole when the transfer starts: no handle is held across steps, and
// a stopped transfer leaves nothing behind for the next one.
TEST_F(JtagTest, NoFileHandleIsHeldDuringATransferNorLostWhenItIsStopped) {
  WriteFile("two.svf", "ENDIR IDLE;\nENDDR IDLE;\n");
  const size_t before = OpenDescriptors();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      ScriptedDevice stopped(jtag);
      stopped.Expect("P4").Reply(".");
      stopped.Expect(kEndIrIdle);  // no answer: the operator stops the run
      stopped.Run("P4 two.svf", 500);
      ASSERT_EQ(jtag.State(), TProgJtag::WaitRecordReply);
      EXPECT_EQ(jtag.EffectLines().size(), 2u);
      EXPECT_EQ(OpenDescriptors(), before);
      jtag.Reset();
      EXPECT_TRUE(jtag.EffectLines().empty());
    }
    ScriptedDevice next(jtag);
    next.Expect("P4").Reply(".");
    next.Expect(kEndIrIdle).Reply(".");
    next.Expect(kEndDrIdle).Reply(".");
    next.Expect(kEnd).Reply(".");
    next.Run("P4 two.svf");
    EXPECT_TRUE(next.Done());
    EXPECT_TRUE(jtag.EffectLines().empty());
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// The operation bar's maximum is the file's line count, comment and empty lines included; the
// lines are counted as every file a run reads is (textfile.h).
TEST_F(JtagTest, TheProgressMaximumIsEveryLineOfTheEffectFile) {
  struct Case {
    const char* text;
    int32_t lines;
  } cases[] = {
      {"// a", 1},
      {"// a\n", 1},
      {"// a\r\n// b", 2},
      {"// a\r// b\r", 2},
      {"// a\r\n// b\n// c", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile("count.svf", c.text);
    TProgJtag manager(folder, clock);
    ScriptedDevice device(manager);
    device.Expect("P4").Reply(".");
    device.Expect(kEnd).Reply(".");  // comments only: nothing but the end record goes out
    device.Run("P4 count.svf");
    EXPECT_TRUE(device.Done());
    EXPECT_EQ(device.maxProgress, c.lines);
    EXPECT_EQ(device.errors, std::vector<std::string>{});
  }
}

// A file that opens but fails when read (this process's memory, whoever runs the test) ends
// the run as a missing one does, before the command goes out.
TEST_F(JtagTest, AnEffectFileThatCannotBeReadEndsTheRun) {
  fs::create_symlink("/proc/self/mem", folder + "failing.svf");
  dev.Run("P4 failing.svf");
  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.errors, std::vector<std::string>{folder + "failing.svf File cannot be read !!!"});
  EXPECT_EQ(jtag.State(), TProgJtag::Failed);
}

}  // namespace
