#pragma once
// Stores finished runs into the history on a thread of its own, so that the caller (the GUI
// thread with its 10 ms tick, or updater-cli) never waits for a database. Each run first goes
// into the pending folder as a small JSON file, then into the database, and its file goes once
// it is stored: a database that is down, full or refuses costs one warning, and the run waits
// on the disk (also across the program's end) until the database answers: at the next run
// handed over, or when a writer next starts.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "history/historyrun.h"
#include "history/location.h"
#include "record/runfacts.h"

class HistoryWriter {
 public:
  // Called on the writer's thread: one line for the operator, once when the database stops
  // answering (again only after it has answered in between).
  using Warning = std::function<void(const std::string& message)>;

  // Starts the thread, which first stores what an earlier program left pending.
  HistoryWriter(HistoryLocation location, std::string pendingFolder, Warning warning);
  // Tries once more what was handed over and is not stored yet, then stops; what the database
  // still refuses stays pending on the disk.
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Returns at once.
  void Add(HistoryRun run);
  // A finished run's facts, taken as HistoryRunFromFacts takes them on the writer's thread, so
  // that the caller never waits for a file's digest either. Returns at once.
  void Add(RunFacts facts, std::string recordPath);
  // Tries the pending runs again now (a timer may call it).
  void Retry();
  // Waits until everything asked before the call has been tried.
  void Flush();

 private:
  struct Job;
  void Loop();
  void SpoolRun(const HistoryRun& run);
  void StorePending();

  const HistoryLocation location_;
  const std::string pendingFolder_;
  const Warning warning_;
  // What the caller and the writer's thread share, under `mutex`. On the heap: a ThreadSanitizer
  // build then sees each writer's mutex as new, even where an object of an earlier test lay.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<HistoryRun()>> queue;  // each gives a run to store
    int asked = 0;                                  // Add and Retry calls
    int answered = 0;                               // of them, tried
    int retries = 0;                                // Retry calls not taken yet
    bool stopping = false;
  };
  const std::unique_ptr<Shared> shared_ = std::make_unique<Shared>();
  bool warned_ = false;  // the writer's thread's own
  std::thread thread_;
};
