#pragma once
// The run history of updater-cli's runs on one port: each finished run goes to a HistoryWriter,
// made at the first run and kept for the program's life, which stores it on a thread of its own.
// A database that cannot be chosen or is down costs a warning on standard error, never the run
// nor its exit status.
//
// Create, use and destroy it on the main thread, inside a QCoreApplication: the writer's
// warnings come there through the event loop, or at Flush() and at the end.

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "history/historywriter.h"
#include "record/runfacts.h"

class RunHistory : public QObject {
 public:
  // `commandLine`: --history-db when given. `warn` says one line ("the history database ...").
  RunHistory(std::optional<std::string> commandLine, std::function<void(const std::string&)> warn);
  ~RunHistory() override;

  // A finished run, its record complete at `recordPath` ("" when none was written). Returns at
  // once.
  void Add(const RunFacts& facts, const std::string& recordPath);
  // Waits until the runs handed over were tried, and says the warnings that gave.
  void Flush();

 private:
  void DeliverWarnings();

  const std::optional<std::string> commandLine_;
  const std::function<void(const std::string&)> warn_;
  std::mutex mutex_;
  std::vector<std::string> warnings_;  // from the writer's thread, under mutex_
  bool chosen_ = false;                // the database was looked for
  std::unique_ptr<HistoryWriter> writer_;
};
