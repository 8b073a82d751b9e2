// The parts of a station that need no process: the ports of a command line and the command line
// each port's updater-cli gets, the channel between them, the exit status of many runs, and what
// the operator sees of each port.

#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>

#include "cli/clioptions.h"
#include "cli/runtally.h"
#include "cli/stationboard.h"
#include "cli/stationchannel.h"

namespace {

CliOptions Read(QStringList args) {
  const auto read = ReadCliOptions(QStringList{"updater-cli"} + args);
  EXPECT_TRUE(read.has_value()) << args.join(' ').toStdString();
  return read ? *read : CliOptions{};
}

int Refused(QStringList args) {
  const auto read = ReadCliOptions(QStringList{"updater-cli"} + args);
  return read ? -1 : read.error();
}

TEST(StationOptions, PortsRepeatedAndRangesMakeAStationInTheOrderGiven) {
  const struct {
    QStringList args;
    std::vector<std::string> ports;
  } cases[] = {
      {{"--port", "3"}, {}},  // one port: an ordinary run
      {{"--port", "3", "--port", "/dev/ttyUSB1"}, {"3", "/dev/ttyUSB1"}},
      {{"--ports", "1-4,7"}, {"1", "2", "3", "4", "7"}},
      {{"--ports=9-9,10"}, {"9", "10"}},
      {{"--port", "16", "--ports", "02-03"}, {"16", "2", "3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.args).stationPorts, c.ports) << c.args.join(' ').toStdString();
  }
  EXPECT_EQ(Read({"--ports", "5"}).portNumber, 5u);  // a list of one is one port
}

TEST(StationOptions, BadPortListsAreBadUsage) {
  for (const QStringList& args : {QStringList{"--ports", "0-3"},
                                  {"--ports", "4-2"},
                                  {"--ports", "1-17"},
                                  {"--ports", "a"},
                                  {"--ports", "1,,2"},
                                  {"--ports", ""},
                                  {"--ports", "1-"},
                                  {"--port", "2", "--ports", "1-3"},
                                  {"--port", "/dev/x", "--port", "/dev/x"},
                                  {"--simulate", "--ports", "1-2"},
                                  {"--station-child", "--ports", "1-2"}}) {
    EXPECT_EQ(Refused(args), 2) << args.join(' ').toStdString();
  }
}

TEST(StationOptions, EachPortsCommandLineCarriesTheOperatorsChoicesAndOnePort) {
  const CliOptions station =
      Read({"--ports", "2-3", "--slow", "--skip", "keyb,prom2", "--timeout", "2.5", "--loop",
            "--record-dir", "/tmp/runs", "--trace", "/tmp/t/wire.txt", "--report", "r.json",
            "--tick-only", "--force-port", "my script.ini"});
  const QStringList args = StationChildArguments(station, "3");
  const CliOptions child = Read(args);
  EXPECT_TRUE(child.stationChild);
  EXPECT_TRUE(child.stationPorts.empty());
  EXPECT_EQ(child.portNumber, 3u);
  EXPECT_TRUE(child.slow);
  EXPECT_FALSE(child.autoMode);
  EXPECT_FALSE(child.selection.keyb);
  EXPECT_TRUE(child.selection.prom1);
  EXPECT_FALSE(child.selection.prom2);
  EXPECT_EQ(child.timeoutSeconds, 2.5);
  EXPECT_TRUE(child.loop);
  EXPECT_TRUE(child.tickOnly);
  EXPECT_TRUE(child.forcePort);
  EXPECT_EQ(child.record.recordDir, "/tmp/runs");
  EXPECT_EQ(child.record.traceFile, "/tmp/t/wire-COM3.txt");  // each port its own trace
  EXPECT_FALSE(child.reportFile);                             // the station writes the report
  EXPECT_EQ(child.script, "my script.ini");

  const CliOptions other = Read(
      StationChildArguments(Read({"--port", "/dev/pts/4", "--port", "1", "--auto", "--no-record",
                                  "--read-id", "--trace", "trace", "--", "-odd.ini"}),
                            "/dev/pts/4"));
  EXPECT_EQ(other.portPath, "/dev/pts/4");
  EXPECT_TRUE(other.autoMode);
  EXPECT_TRUE(other.readId);
  EXPECT_FALSE(other.record.record);
  EXPECT_EQ(other.record.traceFile, "trace-dev-pts-4");
  EXPECT_EQ(other.script, "-odd.ini");
  EXPECT_FALSE(other.loop);
  EXPECT_FALSE(other.forcePort);
}

TEST(StationChannel, EveryEventComesThroughOneLineAsSent) {
  const StationEvent events[] = {
      StationEvent::Of(StationEvent::RunStarted),
      StationEvent::Of(StationEvent::Log, "Upload Bank0\twith a tab \"and quotes\""),
      StationEvent::Of(StationEvent::Error, "Bad type of device !!!"),
      StationEvent::Bars(42, 7),
      StationEvent::Of(StationEvent::Waiting, "/dev/ttyUSB0"),
      StationEvent::Ended(QJsonObject{{"outcome", "completed"}, {"seconds", 1.5}}, false),
  };
  for (const StationEvent& sent : events) {
    const QByteArray line = StationEventLine(sent);
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    const auto got = ReadStationEvent(line);
    ASSERT_TRUE(got) << line.toStdString();
    EXPECT_EQ(got->kind, sent.kind);
    EXPECT_EQ(got->text, sent.text);
    EXPECT_EQ(got->operation, sent.operation);
    EXPECT_EQ(got->script, sent.script);
    EXPECT_EQ(got->report, sent.report);
    EXPECT_EQ(got->counted, sent.counted);
  }
  for (const char* line : {"", "{\"event\":\"lo", "Upload Bank0", "{\"event\":\"dance\"}", "[]"}) {
    EXPECT_FALSE(ReadStationEvent(line)) << line;
  }
}

TEST(RunTally, TheExitStatusSaysTheWorstThatHappened) {
  const auto tally = [](std::vector<const char*> outcomes) {
    RunTally t;
    for (const char* outcome : outcomes) t.Count(outcome);
    return t;
  };
  const struct {
    std::vector<std::vector<const char*>> ports;
    int status;
  } cases[] = {
      {{{"completed"}, {"completed"}}, 0}, {{{}, {}}, 0},  // a loop stopped before any device came
      {{{"completed"}, {"timeout"}}, 3},   {{{"timeout"}, {"timeout", "completed"}}, 3},
      {{{"timeout"}, {"error"}}, 1},       {{{"completed", "error"}}, 1},
      {{{"error"}, {"interrupted"}}, 130}, {{{"completed"}, {"timeout", "interrupted"}}, 130},
  };
  for (const auto& c : cases) {
    std::vector<RunTally> tallies;
    for (const auto& port : c.ports) tallies.push_back(tally(port));
    EXPECT_EQ(TallyStatus(tallies), c.status);
  }
  const RunTally mixed = tally({"completed", "timeout", "error", "completed", "interrupted"});
  EXPECT_EQ(mixed.completed, 2);
  EXPECT_EQ(mixed.failed, 3);
  EXPECT_EQ(mixed.timedOut, 1);
  EXPECT_EQ(mixed.interrupted, 1);
}

TEST(StationBoard, TheStatusLineShowsStepProgressAndElapsedTime) {
  const auto now = PortStatus::Clock::now();
  PortStatus port;
  port.label = "COM2";
  port.step = "Upload Bank0";
  port.operation = 42;
  port.script = 63;
  port.running = true;
  port.runStart = now - std::chrono::milliseconds(12340);
  const std::string line = StatusLine(port, now, 12, 200);
  EXPECT_TRUE(line.starts_with("COM2          Upload Bank0 ")) << line;
  EXPECT_NE(line.find(" 42%  script  63%   12.3 s"), std::string::npos) << line;
  EXPECT_EQ(StatusLine(port, now, 12, 20).size(), 20u);  // cut to the terminal

  port.running = false;
  port.step = "waiting for /dev/ttyUSB0";
  port.tally.Count("completed");
  port.tally.Count("error");
  EXPECT_EQ(StatusLine(port, now, 4, 200),
            "COM2  waiting for /dev/ttyUSB0  [1 completed, 1 failed]");
}

TEST(StationBoard, TheSummaryHasARowPerPortInAlignedColumns) {
  const auto ended = [](std::string label, std::string deviceId, std::string outcome,
                        std::string error, std::string stepAtEnd, double seconds) {
    PortStatus port;
    port.label = std::move(label);
    port.deviceId = std::move(deviceId);
    port.outcome = std::move(outcome);
    port.error = std::move(error);
    port.stepAtEnd = std::move(stepAtEnd);
    port.seconds = seconds;
    return port;
  };
  PortStatus done = ended("COM1", "0417", "completed", "", "", 9.76);
  done.components = "boot written";
  PortStatus failed = ended("/dev/ttyUSB12", "", "error", "Bad type of device !!!", "", 0.42);
  const PortStatus stopped = ended("COM3", "", "interrupted", "", "Upload Bank0", 3);
  EXPECT_EQ(
      SummaryTable({done, failed, stopped}, false),
      "Port           Device ID  Outcome      Duration  Components    Error\n"
      "COM1           0417       completed    9.8 s     boot written  -\n"
      "/dev/ttyUSB12  -          error        0.4 s     -             Bad type of device !!!\n"
      "COM3           -          interrupted  3.0 s     -             during \"Upload Bank0\"\n");

  done.tally.Count("completed");
  done.tally.Count("completed");
  failed.tally.Count("error");
  EXPECT_EQ(SummaryTable({done, failed}, true),
            "Port           Completed  Failed  Last device ID  Last outcome  Last components  "
            "Last error\n"
            "COM1           2          0       0417            completed     boot written     -\n"
            "/dev/ttyUSB12  0          1       -               error         -                Bad "
            "type of device !!!\n");
  // A device only identified (its script held no command) is counted apart, in a column of
  // its own.
  failed.tally.Count(QJsonObject{{"outcome", "completed"}, {"script_commands", 0}});
  EXPECT_EQ(SummaryTable({done, failed}, true),
            "Port           Completed  Identified  Failed  Last device ID  Last outcome  "
            "Last components  Last error\n"
            "COM1           2          0           0       0417            completed     "
            "boot written     -\n"
            "/dev/ttyUSB12  0          1           1       -               error         "
            "-                Bad type of device !!!\n");
}

// On a terminal the table keeps to its width: the error, last, gets what the other columns
// leave and ends in "…" when cut; off a terminal (width 0) it stays whole.
TEST(StationBoard, TheErrorColumnIsCutToTheTerminalsWidth) {
  PortStatus port;
  port.label = "COM1";
  port.outcome = "error";
  port.error = "Error while opening /dev/ttyUSB0: the port is in use by process 4242 (minicom)";
  const auto lines = [](const std::string& table) {
    std::vector<std::string> split;
    size_t start = 0;
    for (size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
      split.push_back(table.substr(start, end - start));
    }
    return split;
  };
  const std::vector<std::string> whole = lines(SummaryTable({port}, false));
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_TRUE(whole[1].ends_with(port.error)) << whole[1];
  const std::vector<std::string> cut = lines(SummaryTable({port}, false, 60));
  ASSERT_EQ(cut.size(), 2u);
  const std::string ellipsis = "…";
  EXPECT_EQ(cut[1].size(), 60u - 1 + ellipsis.size()) << cut[1];  // "…" is one character
  EXPECT_TRUE(cut[1].ends_with("  Error while" + ellipsis)) << cut[1];
  EXPECT_LE(cut[0].size(), 60u);
  // A long components summary is narrowed first, so that the error keeps some room.
  port.components = "boot written, keyb0-3 written, prom2 skipped (version matched), prom1 written";
  const std::vector<std::string> both = lines(SummaryTable({port}, false, 100));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(both[1].ends_with("  boot written, keyb0-3 written, prom2 " + ellipsis +
                                "  Error while opening /de" + ellipsis))
      << both[1];
  EXPECT_NE(lines(SummaryTable({port}, false))[1].find(port.components + "  " + port.error),
            std::string::npos);
  port.components.clear();
  // The README's station on an 80-column terminal (79 columns drawn).
  PortStatus typeFailed;
  typeFailed.label = "COM3";
  typeFailed.outcome = "error";
  typeFailed.seconds = 0.3;
  typeFailed.error = "Bad type of device !!!";
  typeFailed.components =
      "boot untouched, keyb0-3 untouched, prom2 untouched, prom1 untouched, general untouched";
  PortStatus updated = typeFailed;
  updated.label = "COM1";
  updated.deviceId = "0417";
  updated.outcome = "completed";
  updated.error.clear();
  updated.components =
      "boot written, keyb0-3 written, prom2 skipped (version matched), prom1 "
      "written, general version-written";
  const std::vector<std::string> readme = lines(SummaryTable({updated, typeFailed}, false, 79));
  ASSERT_EQ(readme.size(), 3u);
  EXPECT_EQ(readme[2], "COM3  -          error      0.3 s     boot untouched, " + ellipsis +
                           "  Bad type of device !!!");
  // A character of several bytes is kept whole or not at all.
  port.error = "Error in /opt/mise à jour/keyb0.hex line 3";
  const std::vector<std::string> accented = lines(SummaryTable({port}, false, 69));
  EXPECT_TRUE(accented[1].ends_with("Error in /opt/mise à" + ellipsis)) << accented[1];
}

}  // namespace
