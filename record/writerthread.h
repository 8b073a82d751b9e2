#pragma once
// WriterThread: one thread that does the slow work of the run records (creating folders and
// files, writing, flushing, hashing data files) in the order it is given, so that the GUI thread
// never waits for a disk. Jobs run one at a time; a job must not post to and then wait for its
// own thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class WriterThread {
 public:
  WriterThread();
  // Runs every job posted so far, then ends the thread.
  ~WriterThread();
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;

  // Any thread; returns at once.
  void Post(std::function<void()> job);
  // Waits until every job posted before the call has run. Any thread but the writer's.
  void Drain();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;            // a job was posted, or the end asked for
  std::condition_variable idle_;            // the queue ran empty
  std::deque<std::function<void()>> jobs_;  // under lock_
  bool running_ = false;                    // a job is running; under lock_
  bool stop_ = false;                       // under lock_
  std::thread thread_;
};
