// What a station (updater-cli on several ports) sums up, end to end against simulated devices:
// an interrupted port's step and reason said once, in its row and in its report; what each
// device's components hold; each port's exit status as the station counts it; with --loop the
// report rewritten after each device, and devices only identified counted apart.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "sim/demofiles.h"

namespace {

const QString kReport = "report.json";

class StationSummaryTest : public CliTest {
 protected:
  // Starts a station on `devices` with `args` and --report; output is no terminal.
  void Start(const std::vector<std::unique_ptr<DevSim>>& devices, QStringList args) {
    for (const auto& device : devices) args << "--port" << device->Path();
    station_.setWorkingDirectory(Folder());
    station_.start(Folder() + "updater-cli",
                   args + QStringList{"--clock-rate", "100", "--report", kReport});
    ASSERT_TRUE(station_.waitForStarted(10000));
  }

  // Reads the station's output until `done` holds; false when it did not within 20 s, went
  // quiet or ended.
  template <typename Done>
  bool ReadUntil(Done done) {
    const QDeadlineTimer deadline(20000);
    while (!done()) {
      if (deadline.hasExpired() || !station_.waitForReadyRead(deadline.remainingTime())) {
        return false;
      }
      out_ += station_.readAllStandardOutput();
    }
    return true;
  }

  // Stops the station as Ctrl-C does; gives its exit status.
  int Interrupt() {
    ::kill(static_cast<pid_t>(station_.processId()), SIGINT);
    EXPECT_TRUE(station_.waitForFinished(30000));
    out_ += station_.readAllStandardOutput();
    return station_.exitCode();
  }

  QJsonObject Report() const {
    QFile file(Folder() + kReport);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  // The summary table's row of `port`; empty when none.
  std::string Row(const QString& port) const {
    for (const std::string& line : SplitOutput(out_)) {
      if (line.starts_with(port.toStdString() + "  ")) return line;
    }
    return {};
  }

  QProcess station_;
  QByteArray out_;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Ctrl-C in the middle of both ports' uploads: each row says where its run stood and why once,
// as the report does, with the line it came from; what the device holds is in its row; each
// port's exit status is the station's.
TEST_F(StationSummaryTest, AnInterruptedPortSaysWhereAndWhyOnce) {
  ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb0.hex", HexImage(0x0000, 0x8000, 1)));
  folder_.Write("script.ini", {"rem the keyboard", "P0 keyb0.hex"});
  std::vector<std::unique_ptr<DevSim>> devices;
  for (int k = 0; k < 2; ++k) devices.push_back(std::make_unique<DevSim>(QStringList{"--pace"}));
  ASSERT_NO_FATAL_FAILURE(Start(devices, {}));
  ASSERT_TRUE(ReadUntil([&] {
    for (const auto& device : devices) {
      if (!out_.contains("[" + device->Path().toLocal8Bit() + "] Upload Bank0")) return false;
    }
    return true;
  })) << out_.toStdString();
  const int status = Interrupt();
  EXPECT_EQ(status, 130);

  const QJsonObject report = Report();
  EXPECT_EQ(report["exit_status"].toInt(), status);
  const QJsonArray entries = report["ports"].toArray();
  ASSERT_EQ(entries.size(), 2);
  const std::string error =
      "interrupted during \"Upload Bank0\" (script line 2: P0 keyb0.hex); the device holds a "
      "partial update; run the same update again";
  for (const QJsonValue& value : entries) {
    const QJsonObject entry = value.toObject();
    SCOPED_TRACE(entry["port"].toString().toStdString());
    EXPECT_EQ(entry["outcome"].toString(), "interrupted");
    EXPECT_EQ(entry["error"].toString().toStdString(), error);
    EXPECT_EQ(entry["error_line"].toInt(), 2);
    EXPECT_EQ(entry["exit_status"].toInt(), status);  // its updater-cli ended with 143
    const std::string components = entry["components_summary"].toString().toStdString();
    EXPECT_NE(components.find("keyb0 "), std::string::npos) << components;

    const std::string row = Row(entry["port"].toString());
    EXPECT_TRUE(row.ends_with("  " + components + "  " + error)) << row;
    EXPECT_EQ(Count(row, "during"), 1u) << row;
    EXPECT_EQ(Count(row, "error:"), 0u) << row;
  }
}

// --loop on two ports, devices whose script holds no command: the report is there, and counts
// them, while the station still runs; the table counts them as identified, never as updated.
TEST_F(StationSummaryTest, ALoopRewritesTheReportAfterEachDeviceAndCountsTheIdentified) {
  folder_.Write("script.ini", {"rem no command: each device is only identified"});
  std::vector<std::unique_ptr<DevSim>> devices;
  for (int k = 0; k < 2; ++k) devices.push_back(std::make_unique<DevSim>(QStringList{}));
  ASSERT_NO_FATAL_FAILURE(Start(devices, {"--loop", "--no-record"}));
  const auto everyPortHasADevice = [&] {
    const QJsonArray ports = Report()["ports"].toArray();
    if (ports.size() != 2) return false;
    for (const QJsonValue& port : ports) {
      if (port.toObject()["runs"].toArray().isEmpty()) return false;
    }
    return true;
  };
  ASSERT_TRUE(ReadUntil(everyPortHasADevice)) << out_.toStdString();
  for (const QJsonValue& port : Report()["ports"].toArray()) {
    const QJsonObject entry = port.toObject();
    EXPECT_GE(entry["identified"].toInt(), 1);
    EXPECT_EQ(entry["completed"].toInt(), 0);
  }
  const int status = Interrupt();

  const QJsonObject report = Report();
  EXPECT_EQ(report["exit_status"].toInt(), status);
  const std::vector<std::string> lines = SplitOutput(out_);
  const auto portWidth = std::max(devices[0]->Path().size(), devices[1]->Path().size());
  const std::string header = "Port" + std::string(portWidth - 2, ' ') +
                             "Completed  Identified  Failed  Last device ID  Last outcome  "
                             "Last components  Last error";
  EXPECT_TRUE(Has(lines, header)) << out_.toStdString();
  for (const QJsonValue& port : report["ports"].toArray()) {
    const QJsonObject entry = port.toObject();
    SCOPED_TRACE(entry["port"].toString().toStdString());
    EXPECT_EQ(entry["completed"].toInt(), 0);
    EXPECT_EQ(entry["exit_status"].toInt(), entry["failed"].toInt() > 0 ? 130 : 0);
    const std::string row = Row(entry["port"].toString());
    const std::string counts =
        "  0          " + std::to_string(entry["identified"].toInt()) +
        std::string(12 - std::to_string(entry["identified"].toInt()).size(), ' ') +
        std::to_string(entry["failed"].toInt()) + " ";
    EXPECT_NE(row.find(counts), std::string::npos) << row;
  }
}

}  // namespace
