// Runs that end from outside the script, end to end: updater-cli stopped by a signal or its
// time-out, its device pulled away, its port held by another program. Whatever the cause, the
// last line on standard error says what happened, where the run stood, and, when the device was
// left with a partial update, that the same update should be run again.

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "background_cli.h"
#include "cli_fixture.h"
#include "sim/demofiles.h"

namespace {

constexpr const char* kPartialUpdate =
    "; the device holds a partial update; run the same update again";
constexpr const char* kHandshake = "while waiting for the device's call";

// The operator interrupts the keyboard upload, a long one at the line's real pace.
TEST_F(CliTest, ASignalDuringAnUploadSaysTheDeviceHoldsAPartialUpdate) {
  ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb0.hex", HexImage(0x0000, 0x8000, 1)));
  folder_.Write("script.ini", {"rem the keyboard", "P0 keyb0.hex"});
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(signal);
    DevSim device({"--pace"});
    BackgroundCli cli(Folder(), {"--port", device.Path()});
    ASSERT_TRUE(cli.WaitForOutput("Upload Bank0"));
    cli.Signal(signal);
    EXPECT_EQ(cli.Finish(), status);
    EXPECT_EQ(cli.LastErrorLine(),
              "error: interrupted during \"Upload Bank0\" (script line 2: P0 keyb0.hex)" +
                  std::string(kPartialUpdate));
  }
}

// The time-out comes while the effect file is being played (a long one, at the line's real pace):
// the PROM is part-programmed when the run ends.
TEST_F(CliTest, ATimeOutAfterThePlayCommandSaysTheDeviceHoldsAPartialUpdate) {
  folder_.Write("p.svf", std::vector<std::string>(5000, "RUNTEST 100 TCK;"));
  folder_.Write("script.ini", {"P4 p.svf"});
  const QString transcript = Folder() + "transcript.txt";
  DevSim device({"--pace", "--transcript", transcript});
  const CliOutcome outcome = Run({"--timeout", "2"}, device.Path());
  device.Stop();
  EXPECT_EQ(FileLines(transcript), std::vector<std::string>{"P4"});
  EXPECT_EQ(outcome.status, 3);
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.back(), "Updating Prom Devices");
  EXPECT_EQ(LastErrorLine(outcome), "error: time-out after 2 s during \"" + outcome.out.back() +
                                        "\" (script line 1: P4 p.svf)" + kPartialUpdate);
}

// Stopped before anything was written, the run says where it stood and no more.
TEST_F(CliTest, AStopBeforeAnyWriteSaysWhereTheRunStood) {
  folder_.Write("script.ini", {"RS"});
  DevSim device({"--silent"});
  {
    BackgroundCli cli(Folder(), {"--port", device.Path()});
    ASSERT_TRUE(cli.WaitForOutput("ENTER"));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Finish(), 130);
    EXPECT_EQ(cli.LastErrorLine(), "error: interrupted " + std::string(kHandshake));
  }
  const CliOutcome timedOut = Run({"--timeout", "0.5"}, device.Path());
  EXPECT_EQ(timedOut.status, 3);
  EXPECT_EQ(LastErrorLine(timedOut),
            "error: time-out after 0.5 s " + std::string(kHandshake));
}

// The adapter is pulled in the middle of the upload (the device closes its end of the line on
// the 20th line): the run ends with where it stood, then the link's own message and reason.
TEST_F(CliTest, ADeviceLostDuringAnUploadSaysDuringWhichStep) {
  ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb1.hex", HexImage(0x8000, 0x400, 2)));
  folder_.Write("script.ini", {"RS", "P1 keyb1.hex"});
  DevSim device({"--hang-up", "20"});
  const CliOutcome outcome = Run({"--timeout", "20"}, device.Path());
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  const std::string line = LastErrorLine(outcome);
  const std::string lost =
      "error: the port was lost during \"Upload Bank1\" (script line 2: "
      "P1 keyb1.hex): Error while opening " +
      device.Path().toStdString() + ": ";
  EXPECT_TRUE(line.starts_with(lost)) << line;
  EXPECT_TRUE(line.ends_with(kPartialUpdate)) << line;
  EXPECT_GT(line.size(), lost.size() + std::string(kPartialUpdate).size()) << "the system's reason";
}

// Two runs on one port: the second is told which process holds it, and nothing of groups.
TEST_F(CliTest, APortHeldByAnotherRunNamesItsHolder) {
  folder_.Write("script.ini", {"RS"});
  DevSim device({"--silent"});
  BackgroundCli first(Folder(), {"--port", device.Path()});
  ASSERT_TRUE(first.WaitForOutput("ENTER"));  // the port is open
  const CliOutcome second = Run({}, device.Path());
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(LastErrorLine(second), "error: Error while opening " + device.Path().toStdString() +
                                       ": the port is in use by process " +
                                       std::to_string(first.Pid()) + " (updater-cli)");
  EXPECT_EQ(second.err.find("dialout"), std::string::npos) << second.err;
  first.Signal(SIGINT);
  EXPECT_EQ(first.Finish(), 130);
}

}  // namespace
