#pragma once
// A run sequencer with a RunObserver attached, talking to the simulated device through the real
// link; records go into the test's folder ("runs/"), the trace into "trace.txt".

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "record/escape.h"
#include "record/runobserver.h"
#include "sequencer/sequencer_fixture.h"
#include "support/time_limit.h"

class ObserverFixture : public SequencerFixture {
 protected:
  void StartWiredDevice(sim::DeviceOptions options = {}) {
    options.recordWire = true;
    ASSERT_NO_FATAL_FAILURE(StartDevice(options));
  }

  // The sequencer of the fixture with an observer of `options` (the test's folders by default).
  void MakeObserved() { MakeObserved(DefaultOptions()); }
  void MakeObserved(const RecordOptions& options) {
    MakeSequencer();
    observer_ = std::make_unique<RunObserver>(
        options, [this](const std::string& problem) { warnings_.push_back(problem); });
    sequencer_->SetListener(observer_.get());
  }

  RecordOptions DefaultOptions() const {
    RecordOptions options;
    options.recordDir = folder_.Path() + "runs";
    options.traceFile = TracePath();
    return options;
  }
  std::string TracePath() const { return folder_.Path() + "trace.txt"; }

  // The records written so far, by file name.
  std::vector<std::string> RecordFiles() const {
    const QDir runs(QString::fromStdString(folder_.Path() + "runs"));
    std::vector<std::string> names;
    for (const QString& name : runs.entryList(QDir::Files, QDir::Name)) {
      names.push_back(name.toStdString());
    }
    return names;
  }
  static std::string Read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }
  std::string OnlyRecord() const {
    const std::vector<std::string> files = RecordFiles();
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : Read(folder_.Path() + "runs/" + files.front());
  }
  // The record that appeared since the last call (runs in the same second share a name's start).
  std::string NewRecord() {
    std::string text;
    for (const std::string& name : RecordFiles()) {
      if (!seenRecords_.insert(name).second) continue;
      EXPECT_TRUE(text.empty()) << "more than one new record";
      text = Read(folder_.Path() + "runs/" + name);
    }
    return text;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
      lines.push_back(text.substr(from, end - from));
    }
    return lines;
  }
  // The texts of a record's timed lines with `tag`, in order.
  static std::vector<std::string> Tagged(const std::string& record, const std::string& tag) {
    std::vector<std::string> texts;
    for (const std::string& line : Lines(record)) {
      const size_t ms = line.find(" ms  ");
      if (ms == std::string::npos || line.compare(ms + 5, tag.size() + 1, tag + " ") != 0) continue;
      texts.push_back(line.substr(ms + 5 + 9));
    }
    return texts;
  }
  // The value of a record's "name value" line (header or summary).
  static std::string Field(const std::string& record, const std::string& name) {
    for (const std::string& line : Lines(record)) {
      if (line.size() > 15 && line.compare(0, name.size() + 1, name + " ") == 0 &&
          line.find_first_not_of(' ', name.size()) == 15) {
        return line.substr(15);
      }
    }
    return "(none)";
  }

  // The concatenated, escaped bytes of the trace's lines with `direction` ('>' or '<').
  static std::string TraceBytes(const std::string& trace, char direction) {
    std::string bytes;
    for (const std::string& line : Lines(trace)) {
      if (line.size() >= 15 && line[13] == direction && line[12] == ' ' && line[14] == ' ') {
        bytes += line.substr(15);
      }
    }
    return bytes;
  }

  static std::string Sha256(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
  }

  // The log lines of the run: from the one after START's idle message to its end.
  std::vector<std::string> RunLog() const {
    std::vector<std::string> lines(panel_.log.begin() + 1, panel_.log.end());
    while (!lines.empty() && lines.back() == kIdle) lines.pop_back();
    return lines;
  }

  void TearDown() override {
    SequencerFixture::TearDown();  // the sequencer goes first: it reports to the observer
    observer_.reset();
  }

  TimeLimit limit_{std::chrono::seconds(60)};
  std::unique_ptr<RunObserver> observer_;
  std::vector<std::string> warnings_;
  std::set<std::string> seenRecords_;
};
