#pragma once
// Ends the whole test program if a test is still running after its limit, so that a hang in a
// thread or on a pseudo-terminal fails the test run instead of blocking it.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class TimeLimit {
 public:
  explicit TimeLimit(std::chrono::milliseconds limit)
      : watchdog_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!released_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "test exceeded its time limit of %lld ms\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~TimeLimit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    released_.notify_all();
    watchdog_.join();
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
  std::thread watchdog_;  // last: starts once the fields above exist
};
