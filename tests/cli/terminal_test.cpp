// What updater-cli says on the terminal around a run, end to end against the simulated device:
// the device it opened before the call, where the run's record went, a line between the devices
// of a loop, and a port that another program holds open refused by name.

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "background_cli.h"
#include "cli_fixture.h"

namespace {

constexpr const char* kIdle = "Click on button START to begin program operation";
constexpr const char* kHandshake = "Start the device while pushing the ENTER button";
const std::string kRecordLine = "run record: ";

// The port line comes first, before the call, whichever way the port was named; the sequencer's
// idle line (the window's "START") is neither shown nor recorded.
TEST_F(CliTest, TheDeviceOpenedIsSaidBeforeTheCall) {
  folder_.Write("script.ini", {"RS"});
  DevSim device({});
  ASSERT_FALSE(device.Path().isEmpty());
  const std::string path = device.Path().toStdString();
  ::setenv("UPDATER_COM7", path.c_str(), 1);
  const struct {
    QStringList args;
    std::string firstLine;
  } cases[] = {
      {{"--port", device.Path()}, "port " + path},
      {{"--port", "7"}, "COM7 = " + path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const CliOutcome outcome = Run(c.args + QStringList{"--clock-rate", "100", "--no-record"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_GE(outcome.out.size(), 2u);
    EXPECT_EQ(outcome.out[0], c.firstLine);
    EXPECT_EQ(outcome.out[1], kHandshake);
    EXPECT_FALSE(Has(outcome.out, kIdle));
  }
  ::unsetenv("UPDATER_COM7");

  const CliOutcome recorded = Run({}, device.Path());
  EXPECT_EQ(recorded.status, 0) << recorded.err;
  EXPECT_EQ(recorded.out.front(), "port " + path);
  const std::string recordLine = RecordLine();
  ASSERT_TRUE(recordLine.starts_with(kRecordLine)) << recordLine;
  const std::string record = FileContents(
      recordLine.substr(kRecordLine.size(), recordLine.size() - kRecordLine.size() - 1));
  EXPECT_NE(record.find(kHandshake), std::string::npos) << record;
  EXPECT_EQ(record.find(kIdle), std::string::npos) << record;
}

// Where the record went is said on standard error, before the error line, and only when there
// is a record: standard output stays the status log, its last line how the run ended.
TEST_F(CliTest, TheRunSaysWhereItsRecordWent) {
  folder_.Write("script.ini", {"RS"});
  folder_.Write("bad.ini", {"XX"});
  folder_.Write("not-a-folder", {"a file"});
  DevSim device({});
  const struct {
    const char* label;
    QStringList args;
    int status;
    bool recordLine;
    std::string lastError;  // the last line on standard error; empty when none
  } cases[] = {
      {"completed", {}, 0, true, ""},
      {"failed", {"bad.ini"}, 1, true, "error: Syntax Error in script file line : 1"},
      {"no records", {"--no-record"}, 0, false, ""},
      {"unwritable folder", {"--record-dir", Folder() + "not-a-folder/runs"}, 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(RecordFolder());
    const CliOutcome outcome = Run(c.args, device.Path());
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_FALSE(outcome.out.back().starts_with("run record")) << outcome.out.back();
    const std::vector<std::string> said = SplitOutput(QByteArray::fromStdString(outcome.err));
    const auto named = std::find_if(said.begin(), said.end(), [](const std::string& line) {
      return line.starts_with(kRecordLine);
    });
    if (c.recordLine) {
      ASSERT_NE(named, said.end()) << outcome.err;
      const std::string path = named->substr(kRecordLine.size());
      EXPECT_TRUE(path.starts_with(RecordFolder())) << path;
      EXPECT_NE(FileContents(path).find("outcome"), std::string::npos) << path;
    } else {
      EXPECT_EQ(named, said.end()) << outcome.err;
    }
    if (!c.lastError.empty()) {
      EXPECT_TRUE(LastErrorLine(outcome).starts_with(c.lastError)) << outcome.err;
    } else if (c.recordLine) {
      EXPECT_EQ(outcome.err, RecordLine());
    }
  }
}

// Between the devices of a loop on one port, a line counts them; a device whose script held no
// command was identified, not updated.
TEST_F(CliTest, ALoopSaysWhatEachDeviceCameTo) {
  folder_.Write("update.ini", {"RS"});
  folder_.Write("identify.ini", {"rem no command: the device is only identified"});
  DevSim device({});
  const struct {
    const char* script;
    std::string secondDevice;
    std::string tally;  // in the last line, once stopped (Ctrl-C may interrupt a device)
  } cases[] = {
      {"update.ini",
       "device 2 done: completed (2 completed, 0 failed); waiting for the next device",
       " completed, "},
      {"identify.ini",
       "device 2 done: identified (0 completed, 0 failed, 2 identified); waiting for the next "
       "device",
       " failed, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    BackgroundCli cli(Folder(), {"--port", device.Path(), "--clock-rate", "100", "--no-record",
                                 "--loop", c.script});
    ASSERT_TRUE(cli.WaitForOutput(c.secondDevice + "\n")) << cli.Out();
    cli.Signal(SIGINT);
    const int status = cli.Finish();
    EXPECT_TRUE(status == 0 || status == 130) << status;
    const std::vector<std::string> out = SplitOutput(QByteArray::fromStdString(cli.Out()));
    ASSERT_FALSE(out.empty());
    const std::string port = device.Path().toStdString();
    EXPECT_TRUE(out.back().starts_with(port + ": ")) << out.back();
    EXPECT_NE(out.back().find(c.tally), std::string::npos) << out.back();
  }
}

// A terminal program holds the port open without a lock file (this test, here): the run is
// refused as for a locked port, naming the process, unless --force-port is given.
TEST_F(CliTest, APortAnotherProcessHoldsOpenIsRefusedUnlessForced) {
  folder_.Write("script.ini", {"RS"});
  DevSim device({});
  ASSERT_FALSE(device.Path().isEmpty());
  const int held = ::open(device.Path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  QFile comm("/proc/self/comm");
  ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
  const std::string name = comm.readAll().trimmed().toStdString();

  const CliOutcome refused = Run({"--no-record"}, device.Path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(LastErrorLine(refused), "error: Error while opening " + device.Path().toStdString() +
                                        ": the port is in use by process " +
                                        std::to_string(::getpid()) + " (" + name + ")");

  const CliOutcome forced = Run({"--no-record", "--force-port"}, device.Path());
  EXPECT_EQ(forced.status, 0) << forced.err;
  ::close(held);
}

}  // namespace
