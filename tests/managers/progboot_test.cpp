#include "managers/progboot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "upload_rig.h"

namespace {

class ProgBootTest : public ::testing::Test {
 protected:
  TempFolder folder;
  TProgBoot boot{folder.Path()};
  ScriptedDevice dev{boot};
};

// --- Synchronisation ------------------------------------------------------------------------

TEST_F(ProgBootTest, SynchronisesAndPublishesTheDeviceIdentifier) {
  dev.Reply("%");  // the boot loader calls unasked
  dev.Expect("%").Reply(".");
  dev.Expect("19").Reply(".6A1B0102.");
  dev.Run("SYN");

  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.events, (Lines{"OnChangeBusy(true)", "OnChangeBufIn", "OnSend(%)", "OnChangeBufIn",
                               "OnInfo(Verify Device Type)", "OnSend(19)", "OnChangeBufIn",
                               "OnInfo(Boot Checksum : 0A1B)", "OnInfo(Device ID : 0102)",
                               "OnChangeDeviceID", "OnChangeBufIn", "OnChangeBusy(false)"}));
  EXPECT_EQ(dev.deviceIds, (std::vector<uint32_t>{0x0102}));
  EXPECT_EQ(boot.State(), TProgBoot::Idle);
  EXPECT_TRUE(dev.rx.empty());
}

TEST(ProgBoot, ReportsTheBootChecksumLessTheLoaderBiasAndTheIdentifierAsReceived) {
  struct Case {
    const char* reply;
    const char* checksumInfo;
    const char* idInfo;
    uint32_t deviceId;
  } cases[] = {
      {"6A1B0102.", "Boot Checksum : 0A1B", "Device ID : 0102", 0x0102},
      {"5FFFBEEF.", "Boot Checksum : FFFF", "Device ID : BEEF", 0xBEEF},  // no wrap
      {"0000abcd.", "Boot Checksum : A000", "Device ID : abcd", 0x0000},  // lower case reads 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    TProgBoot boot("/nowhere/");
    ScriptedDevice dev(boot);
    dev.Reply("%");
    dev.Expect("%").Reply(".");
    dev.Expect("19").Reply(std::string(".") + c.reply);
    dev.Run("SYN");
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(dev.infos, (Lines{"Verify Device Type", c.checksumInfo, c.idInfo}));
    EXPECT_EQ(dev.deviceIds, (std::vector<uint32_t>{c.deviceId}));
    EXPECT_EQ(boot.DeviceID(), c.deviceId);
  }
}

TEST_F(ProgBootTest, DropsNoiseBeforeTheCallAndTheAnswerOneCharacterPerStep) {
  dev.Reply("xy%zz");
  dev.Expect("%").Reply("ab.");
  boot.SetCommand("SYN");
  dev.Step();  // takes the line, sends nothing
  EXPECT_TRUE(dev.busy);
  EXPECT_EQ(dev.rx, "xy%zz");
  dev.Step();
  EXPECT_EQ(dev.rx, "y%zz");
  dev.Step();
  EXPECT_EQ(dev.rx, "%zz");
  EXPECT_TRUE(dev.sent.empty());
  dev.Step();  // answers the call and drops all that came with it
  EXPECT_EQ(dev.sent, (Lines{"%"}));
  EXPECT_EQ(dev.rx, "ab.");
  dev.Step();
  EXPECT_EQ(dev.rx, "b.");
  dev.Step();
  EXPECT_EQ(dev.rx, ".");
  EXPECT_EQ(dev.sent.size(), 1u);
  dev.Expect("19");
  dev.Step();
  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(boot.State(), TProgBoot::WaitType);

  // Nothing received: nothing to drop, still waiting.
  TProgBoot quiet("/nowhere/");
  ScriptedDevice silent(quiet);
  silent.Run("SYN", 5);
  EXPECT_EQ(quiet.State(), TProgBoot::WaitCall);
  EXPECT_TRUE(silent.sent.empty());
}

TEST_F(ProgBootTest, OffersTheOtherTypeAsOftenAsTheDeviceAsksWithoutCountingResends) {
  dev.Reply("%");
  dev.Expect("%").Reply(".");
  dev.Expect("19").Reply("R");
  const int offers = kMaxResends + 1;  // more than one transfer may resend
  for (int i = 1; i <= offers; ++i) dev.Expect("20").Reply(i < offers ? "R" : ".1234ABCD.");
  dev.Run("SYN");
  EXPECT_TRUE(dev.Done());
  EXPECT_TRUE(dev.errors.empty());
  EXPECT_EQ(dev.deviceIds, (std::vector<uint32_t>{0xABCD}));
}

TEST_F(ProgBootTest, RefusedTypeStopsBeforeTheErrorIsReportedAndParks) {
  dev.Reply("%");
  dev.Expect("%").Reply(".");
  dev.Expect("19").Reply("X");
  dev.Run("SYN");
  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.errors, (Lines{"Bad type of device !!!"}));
  // Reported first, consumed after.
  EXPECT_EQ(Tail(dev.events, 3),
            (Lines{"OnChangeBusy(false)", "OnError(Bad type of device !!!)", "OnChangeBufIn"}));
  EXPECT_TRUE(dev.rx.empty());
  EXPECT_EQ(boot.State(), TProgBoot::Parked);

  // Parked: deaf to every line until Reset, which fires nothing.
  const size_t eventsBefore = dev.events.size();
  dev.rx = "%";
  dev.Run("SYN", 5);
  EXPECT_EQ(boot.State(), TProgBoot::Parked);
  boot.Reset();
  EXPECT_EQ(dev.events.size(), eventsBefore);
  EXPECT_EQ(boot.State(), TProgBoot::Idle);
  dev.Expect("%");
  dev.Run("SYN", 2);
  EXPECT_TRUE(dev.Done());
}

// The identifier reply is complete when its first "." is its ninth character; fewer characters
// are waited for, anything else is no identifier and ends the command.
TEST(ProgBoot, TakesAnIdentifierReplyOnlyWhenItsFirstDotIsItsNinthCharacter) {
  const struct {
    const char* reply;
    bool waits;
  } cases[] = {
      {"6A1B0102", true},   {"6A1B010", true},       {"6A1B.0102.", false},
      {"6A1B01020.", false}, {".6A1B0102", false}, {"6A1B0102Z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    TProgBoot boot("/nowhere/");
    ScriptedDevice dev(boot);
    dev.Reply("%");
    dev.Expect("%").Reply(".");
    dev.Expect("19").Reply(".");
    dev.Run("SYN", 5);
    ASSERT_EQ(boot.State(), TProgBoot::WaitIdent);
    dev.rx = c.reply;
    dev.Step(5);
    EXPECT_EQ(boot.State(), c.waits ? TProgBoot::WaitIdent : TProgBoot::Parked);
    EXPECT_EQ(dev.rx, c.reply);
    EXPECT_EQ(dev.infos, (Lines{"Verify Device Type"}));
    EXPECT_TRUE(dev.deviceIds.empty());
    EXPECT_EQ(dev.errors, c.waits ? Lines{} : Lines{std::string(kUnexpectedReply)});
  }
}

// --- Programming the extended boot area ---------------------------------------------------------

TEST_F(ProgBootTest, ProgramsTheBootAreaSendingTheFirstLineTwice) {
  folder.Write("boot.hex", kBootFile);
  ExpectUpload(dev, "PB", kBootFile);
  dev.Expect(kBootSumRecord + kCrLf).Reply(".");
  dev.Run("PB boot.hex");

  EXPECT_TRUE(dev.Done());
  const std::string l0 = kBootFile[0] + kCrLf, l1 = kBootFile[1] + kCrLf, l2 = kBootFile[2] + kCrLf;
  EXPECT_EQ(
      dev.events,
      Flatten({
          {"OnChangeBusy(true)"},                    // takes the line
          {"OnChangeMaxProgress(5)", "OnSend(PB)"},  // loads the file
          {"OnChangeBufIn", "OnInfo(Erase Extended Boot)"},
          {"OnStepProgress", "OnChangeBufIn", "OnInfo(Upload Extended Boot)", "OnSend(" + l0 + ")"},
          {"OnChangeBufIn", "OnStepProgress", "OnSend(" + l0 + ")"},  // again
          {"OnChangeBufIn", "OnStepProgress", "OnSend(" + l1 + ")"},
          {"OnChangeBufIn", "OnStepProgress", "OnSend(" + l2 + ")"},
          {"OnChangeBufIn", "OnStepProgress"},  // all written
          {"OnInfo(Verify Checksum)", "OnSend(" + kBootSumRecord + kCrLf + ")"},
          {"OnChangeBufIn"},
          {"OnChangeBusy(false)"},
      }));
  EXPECT_EQ(dev.maxProgress, 5);
  EXPECT_EQ(dev.progressSteps, 5);
  EXPECT_EQ(boot.State(), TProgBoot::Idle);
  EXPECT_TRUE(boot.ExpectedSum().empty());
  EXPECT_TRUE(dev.rx.empty());
}

TEST_F(ProgBootTest, TakesPAndBWithBlanksAroundOnly) {
  folder.Write("boot.hex", kBootFile);
  for (const char* line : {"PB boot.hex", "P B boot.hex", "PBboot.hex", "P \t B  boot.hex  "}) {
    SCOPED_TRACE(line);
    boot.Reset();
    dev.Expect("PB");
    boot.SetCommand(line);
    dev.Step();  // takes it, sends nothing yet
    EXPECT_TRUE(dev.busy);
    EXPECT_EQ(boot.State(), TProgBoot::LoadFile);
    EXPECT_TRUE(dev.sent.empty());
    dev.Step();  // boot.hex is found: "PB" goes out
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(boot.State(), TProgBoot::WaitAccepted);
    EXPECT_TRUE(dev.errors.empty());
    dev.sent.clear();
  }
  for (const char* line : {"pb boot.hex", "P0 keyb.hex", "P", "PX boot.hex", "PPB boot.hex",
                           "BP boot.hex", "SY", "syn", "RS"}) {
    SCOPED_TRACE(line);
    boot.Reset();
    dev.events.clear();
    boot.SetCommand(line);
    dev.Step(3);
    EXPECT_EQ(boot.State(), TProgBoot::Idle);
    EXPECT_TRUE(dev.events.empty());
    EXPECT_TRUE(dev.sent.empty());
  }
  for (const char* line : {"SYN", "SYNC"}) {
    boot.Reset();
    boot.SetCommand(line);
    dev.Step();
    EXPECT_EQ(boot.State(), TProgBoot::WaitCall) << line;
  }
}

TEST(ProgBoot, SendsTheScriptsChecksumTextInsteadOfTheImageSum) {
  const Lines outsideBootArea = {":0100000000FF", ":01600000AAF5"};  // 0x4000-0x5FFF untouched
  struct Case {
    const char* line;
    Lines file;
    const char* expectedSum;
    std::string record;
  } cases[] = {
      {"PB boot.hex", kBootFile, "", kBootSumRecord},
      {"PB boot.hex 1234", kBootFile, "1234", ":0200000C1234AC"},
      {"P B  boot.hex   E000  ", kBootFile, "E000", ":0200000CE00012"},
      {"PB boot.hex", outsideBootArea, "", ":0200000CE00012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    UploadRig<TProgBoot> rig("boot.hex", c.file, {});
    TProgBoot& boot = rig.manager;
    ScriptedDevice& dev = rig.dev;
    ExpectUpload(dev, "PB", c.file);
    dev.Expect(c.record + kCrLf).Reply(".");
    dev.Run(c.line);
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(boot.ExpectedSum(), c.expectedSum);
    EXPECT_TRUE(dev.errors.empty());
  }
}

// The device erases the area as soon as it accepts "PB": a file holding a line it would not
// write as the program reads it is refused first, named with its path and the line, and nothing
// is sent.
TEST_F(ProgBootTest, AFileWithALineTheDeviceWouldNotWriteIsRefusedBeforeAnythingIsSent) {
  folder.Write("boot.hex", {kBootFile[0], ":0200000001023C", kBootFile[2]});
  dev.Run("PB boot.hex");
  EXPECT_TRUE(dev.sent.empty());
  EXPECT_EQ(dev.errors,
            (Lines{folder.Path() + "boot.hex line 2: checksum 3C, the record's bytes give FB"}));
  EXPECT_EQ(dev.events.back(), "OnError(" + dev.errors.front() + ")");
  EXPECT_EQ(boot.State(), TProgBoot::Parked);
  EXPECT_TRUE(boot.HexLines().empty());
}

// From the moment "PB" has gone out until the device has accepted the sum, the area holds a part
// of the update; before and after, it does not.
TEST_F(ProgBootTest, WritesTheAreaFromTheCommandWordUntilTheSumIsAccepted) {
  folder.Write("boot.hex", kBootFile);
  ExpectUpload(dev, "PB", kBootFile);
  dev.Expect(kBootSumRecord + kCrLf).Reply(".");
  dev.Run("PB boot.hex", 0);  // taken: nothing has gone out yet
  ASSERT_TRUE(boot.Busy());
  EXPECT_FALSE(boot.Writing());
  std::vector<bool> writing;  // after each step
  while (boot.Busy()) {
    dev.Step();
    writing.push_back(boot.Writing());
  }
  EXPECT_TRUE(dev.Done());
  ASSERT_GT(writing.size(), 2u);
  std::vector<bool> expected(writing.size() - 2, true);  // "PB" sent ... the sum sent
  expected.insert(expected.end(), {false, false});       // the sum accepted, the command ended
  EXPECT_EQ(writing, expected);
}

TEST_F(ProgBootTest, ResetInTheMiddleOfAnUploadStartsTheNextCommandAfresh) {
  folder.Write("boot.hex", kBootFile);
  dev.Expect("PB").Reply("..").Expect(kBootFile[0] + kCrLf);
  dev.Run("PB boot.hex 1234", 10);
  ASSERT_EQ(boot.State(), TProgBoot::WaitLine);
  const size_t eventsBefore = dev.events.size();
  boot.Reset();
  EXPECT_EQ(dev.events.size(), eventsBefore);  // no event, not even OnChangeBusy
  EXPECT_FALSE(boot.Busy());
  EXPECT_EQ(boot.State(), TProgBoot::Idle);

  const Lines other = {":024000000102BB"};  // 0xE000 - 0x1FE + 0x03 = 0xDE05 again
  folder.Write("boot.hex", other);
  dev.rx.clear();
  ExpectUpload(dev, "PB", other);
  dev.Expect(kBootSumRecord + kCrLf).Reply(".");
  dev.Run("PB boot.hex");
  EXPECT_TRUE(dev.Done());
  EXPECT_TRUE(dev.errors.empty());
}

}  // namespace
