// updater-cli on several ports at once and in a loop, end to end against simulated devices:
// each port's faults stay on its port, the others' dialogues are those of a run alone, the
// summary, the report and the exit status say what happened where.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>

#include "cli_fixture.h"

namespace {

const QString kReport = "report.json";

class StationTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    WriteStationJob();
  }

  QJsonObject ReadReport() {
    QFile file(Folder() + kReport);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no report";
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  // The report entries by port.
  std::map<QString, QJsonObject> Entries(const QJsonObject& report) {
    std::map<QString, QJsonObject> entries;
    for (const QJsonValue& entry : report["ports"].toArray()) {
      entries[entry.toObject()["port"].toString()] = entry.toObject();
    }
    return entries;
  }

  // The commands a device heard when the run was made alone.
  std::vector<std::string> HeardAlone() {
    const QString transcript = Folder() + "alone.txt";
    DevSim device({"--transcript", transcript});
    EXPECT_EQ(Run({"--no-record"}, device.Path()).status, 0);
    device.Stop();
    return FileLines(transcript);
  }

  // The row of the summary table that starts with `port`.
  static std::string Row(const std::vector<std::string>& out, const QString& port) {
    for (const std::string& line : out) {
      if (line.starts_with(port.toStdString() + " ")) return line;
    }
    return "(no row)";
  }

  size_t RecordCount() const {
    return QDir(QString::fromStdString(RecordFolder())).entryList(QDir::Files).size();
  }
};

// The pid of the station's updater-cli for `port`, from the processes' command lines.
pid_t ChildFor(const QString& port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    QFile file(QString::fromStdString(entry.path().string() + "/cmdline"));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> words = file.readAll().split('\0');
    if (words.contains("--station-child") && words.contains(port.toLocal8Bit())) {
      return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
    }
  }
  return 0;
}

TEST_F(StationTest, EachFaultStaysOnItsPortAndTheOthersRunAsAlone) {
  const std::vector<std::string> alone = HeardAlone();
  ASSERT_FALSE(alone.empty());
  struct Port {
    const char* role;
    QStringList device;
    std::string outcome;
    std::string error;  // a part of it
  };
  const Port roles[] = {
      {"good", {}, "completed", ""},
      {"silent", {"--silent"}, "timeout", "time-out after 6 s"},
      {"hang-up", {"--hang-up", "3"}, "error", ""},
      {"type", {"--fail", "type"}, "error", "Bad type of device !!!"},
      {"stopped", {"--silent"}, "interrupted", ""},
      {"good too", {}, "completed", ""},
  };
  std::vector<std::unique_ptr<DevSim>> devices;
  QStringList args{"--timeout", "6", "--report", kReport};
  for (size_t k = 0; k < std::size(roles); ++k) {
    devices.push_back(std::make_unique<DevSim>(
        roles[k].device + QStringList{"--transcript", Folder() + QString("heard%1.txt").arg(k)}));
    ASSERT_FALSE(devices.back()->Path().isEmpty());
    args << "--port" << devices.back()->Path();
  }
  const QString stopped = devices[4]->Path();

  QProcess station;
  station.setWorkingDirectory(Folder());
  station.start(Folder() + "updater-cli", args);
  ASSERT_TRUE(station.waitForStarted(10000));
  // STOP on one port: its updater-cli is interrupted once its run waits for the device.
  QByteArray out;
  const QByteArray waiting = "[" + stopped.toLocal8Bit() + "] Start the device";
  while (!out.contains(waiting) && station.waitForReadyRead(20000)) {
    out += station.readAllStandardOutput();
  }
  ASSERT_TRUE(out.contains(waiting)) << out.toStdString();
  const pid_t child = ChildFor(stopped);
  ASSERT_NE(child, 0);
  ::kill(child, SIGINT);
  ASSERT_TRUE(station.waitForFinished(30000));
  out += station.readAllStandardOutput();
  const std::string err = station.readAllStandardError().toStdString();
  for (auto& device : devices) device->Stop();

  EXPECT_EQ(station.exitCode(), 130) << err;  // a run was interrupted
  const std::vector<std::string> lines = SplitOutput(out);
  const QJsonObject report = ReadReport();
  EXPECT_EQ(report["exit_status"].toInt(), 130);
  const auto entries = Entries(report);
  ASSERT_EQ(entries.size(), std::size(roles));
  for (size_t k = 0; k < std::size(roles); ++k) {
    SCOPED_TRACE(roles[k].role);
    const QString port = devices[k]->Path();
    const QJsonObject entry = entries.at(port);
    EXPECT_EQ(entry["outcome"].toString().toStdString(), roles[k].outcome);
    EXPECT_NE(entry["error"].toString().toStdString().find(roles[k].error), std::string::npos);
    const std::string row = Row(lines, port);
    EXPECT_NE(row.find(" " + roles[k].outcome + " "), std::string::npos) << row;
    if (roles[k].outcome == "completed") {
      EXPECT_EQ(entry["device_id"].toString(), "0417");
      EXPECT_NE(row.find(" 0417 "), std::string::npos) << row;
      EXPECT_EQ(FileLines(Folder() + QString("heard%1.txt").arg(k)), alone);
      EXPECT_TRUE(Has(lines, "[" + port.toStdString() + "] Program operation completed"));
    } else {
      EXPECT_FALSE(Has(lines, "[" + port.toStdString() + "] Program operation completed"));
    }
  }
  EXPECT_NE(err.find("[" + devices[3]->Path().toStdString() + "] error: Bad type of device !!!"),
            std::string::npos)
      << err;
  EXPECT_EQ(RecordCount(), std::size(roles));  // each port's run (the run alone kept none)
}

TEST_F(StationTest, TheExitStatusIsZeroOnlyWhenEveryPortCompletedAndThreeForTimeOutsAlone) {
  folder_.Write("script.ini", {"RS"});
  const struct {
    const char* label;
    QStringList second;  // the other device is a good one
    QStringList args;
    int status;
  } cases[] = {
      {"all completed", {}, {}, 0},
      {"an error", {"--fail", "type"}, {}, 1},
      {"a time-out", {"--silent"}, {"--timeout", "3"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DevSim good({});
    DevSim other(c.second);
    const CliOutcome outcome =
        Run(c.args + QStringList{"--no-record", "--port", good.Path(), "--port", other.Path()});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_NE(Row(outcome.out, good.Path()).find(" completed "), std::string::npos);
    EXPECT_EQ(outcome.out[outcome.out.size() - 3].rfind("Port ", 0), 0u);  // the table, last
  }
}

TEST_F(StationTest, ALoopRunsDeviceAfterDeviceAndWaitsForAPortThatWentAway) {
  // The port is a link the test points at one simulated device after another; removing it is
  // pulling the adapter. The simulated device starts again each time its port is opened, so
  // there is always a next device on the line until it is pulled.
  const QString link = Folder() + "adapter";
  auto first = std::make_unique<DevSim>(QStringList{});
  ASSERT_TRUE(QFile::link(first->Path(), link));
  QProcess loop;
  loop.setWorkingDirectory(Folder());
  loop.setProcessChannelMode(QProcess::MergedChannels);
  loop.start(Folder() + "updater-cli", {"--loop", "--port", link, "--report", kReport});
  ASSERT_TRUE(loop.waitForStarted(10000));
  QByteArray out;
  const auto until = [&](const QByteArray& part, qsizetype count) {
    while (out.count(part) < count && loop.waitForReadyRead(20000)) {
      out += loop.readAllStandardOutput();
    }
    return out.count(part) >= count;
  };
  const QByteArray completed = "Program operation completed";
  ASSERT_TRUE(until(completed, 2)) << out.toStdString();
  QFile::remove(link);
  first->Stop();
  ASSERT_TRUE(until("updater-cli: waiting for " + link.toLocal8Bit(), 1)) << out.toStdString();
  const qsizetype before = out.count(completed);
  DevSim second({"--id", "0999"});  // another device on the same adapter
  ASSERT_TRUE(QFile::link(second.Path(), link));
  ASSERT_TRUE(until(completed, before + 1)) << out.toStdString();
  ::kill(static_cast<pid_t>(loop.processId()), SIGINT);
  ASSERT_TRUE(loop.waitForFinished(20000));
  out += loop.readAllStandardOutput();
  second.Stop();

  // Each device's run is in the report: those that completed, the one on the line when the
  // adapter was pulled (when one was), the one Ctrl-C interrupted (when one was on the line).
  const QJsonObject report = ReadReport();
  const QJsonArray runs = report["runs"].toArray();
  ASSERT_FALSE(runs.isEmpty());
  int completedRuns = 0;
  int pulled = 0;
  for (qsizetype k = 0; k < runs.size(); ++k) {
    const QJsonObject run = runs[k].toObject();
    const QString outcome = run["outcome"].toString();
    if (outcome == "completed") {
      ++completedRuns;
      EXPECT_EQ(run["device_id"].toString(), completedRuns <= before ? "0417" : "0999");
    } else if (outcome == "error") {
      ++pulled;
      EXPECT_EQ(completedRuns, before);  // only where the adapter was pulled
    } else {
      EXPECT_EQ(outcome, "interrupted");
      EXPECT_EQ(k, runs.size() - 1);
    }
  }
  const bool lastInterrupted = runs.last().toObject()["outcome"].toString() == "interrupted";
  EXPECT_LE(pulled, 1);
  EXPECT_EQ(completedRuns, out.count(completed));
  EXPECT_GT(completedRuns, before);
  EXPECT_EQ(report["completed"].toInt(), completedRuns);
  EXPECT_EQ(report["failed"].toInt(), runs.size() - completedRuns);
  EXPECT_EQ(loop.exitCode(), lastInterrupted ? 130 : pulled ? 1 : 0);
  EXPECT_EQ(report["exit_status"].toInt(), loop.exitCode());
  const std::string summary = link.toStdString() + ": " + std::to_string(runs.size()) +
                              " devices, " + std::to_string(completedRuns) + " completed, " +
                              std::to_string(runs.size() - completedRuns) + " failed";
  EXPECT_TRUE(Has(SplitOutput(out), summary)) << out.toStdString();
  EXPECT_GE(RecordCount(), static_cast<size_t>(runs.size()));  // each device has its record
}

}  // namespace
