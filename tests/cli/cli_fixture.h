#pragma once
// The fixture of the updater-cli tests: a program folder of its own with a copy of updater-cli
// in it (it looks its data files up beside itself), and a run of it as a production line's
// shell would start it. Every test has its own time limit, every run its own as well.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hex/hex.h"
#include "process.h"
#include "support/temp_folder.h"
#include "support/time_limit.h"

class CliTest : public ::testing::Test {
 protected:
  static constexpr int kRunLimitMs = 30000;  // a run still going after this is killed
  // A run against a device passes its pauses (the 1000 ms after "P4"/"P5", "wait") this many
  // times faster; a test of the pauses themselves sets 1.
  uint32_t clockRate_ = 100;

  void SetUp() override {
    std::filesystem::copy_file(UPDATER_CLI_PATH, folder_.Path() + "updater-cli");
    // Run records go where the children find the user's log folder: the test's own.
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state_.Path()));
  }

  QString Folder() const { return QString::fromStdString(folder_.Path()); }

  // A short job for a station's ports: a reset, a boot area of six records and a version.
  void WriteStationJob() {
    std::vector<std::string> boot;
    for (uint16_t k = 0; k < 6; ++k) {
      boot.push_back(MakeHexRecord(kRecordData, static_cast<uint16_t>(0x4000 + 16 * k),
                                   "00112233445566778899AABBCCDDEEFF"));
    }
    folder_.Write("boot.hex", boot);
    folder_.Write("script.ini", {"RS", "PB boot.hex", "V0 0105"});
  }

  // Runs the copy in the folder, the folder being its working directory; `port` (a device
  // path) goes first as "--port PATH --clock-rate N" when given. Status -1 when it did not end
  // in time.
  CliOutcome Run(QStringList args, const QString& port = {}) {
    if (!port.isEmpty()) {
      args = QStringList{"--port", port, "--clock-rate", QString::number(clockRate_)} + args;
    }
    const ProcessOutcome cli = RunProcess(Folder() + "updater-cli", args, Folder(), kRunLimitMs);
    return {cli.status, SplitOutput(cli.out), cli.err.toStdString()};
  }

  // The lines of a file the test's processes wrote (a device transcript); empty when missing.
  static std::vector<std::string> FileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return SplitOutput(file.readAll());
  }

  // The error line: the last line on standard error that begins "error: " (what the device now
  // holds may follow it).
  static std::string LastErrorLine(const CliOutcome& outcome) {
    const auto lines = SplitOutput(QByteArray::fromStdString(outcome.err));
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      if (line->starts_with("error: ")) return *line;
    }
    return lines.empty() ? std::string() : lines.back();
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // The run records of the test's runs, by default: the folder's "updater/runs".
  std::string RecordFolder() const { return state_.Path() + "updater/runs/"; }
  // What a run says on standard error of the record it left, before its error line: "run
  // record: PATH\n" for the one record in RecordFolder(); empty when there is none.
  std::string RecordLine() const {
    std::vector<std::string> records;
    std::error_code problem;
    for (const auto& entry : std::filesystem::directory_iterator(RecordFolder(), problem)) {
      records.push_back(entry.path().string());
    }
    if (records.size() > 1) ADD_FAILURE() << "several records in " << RecordFolder();
    return records.empty() ? std::string() : "run record: " + records.front() + "\n";
  }

  TimeLimit limit_{std::chrono::seconds(60)};
  TempFolder folder_;
  TempFolder state_;
};
