#pragma once
// QueueDispatcher: a GuiDispatcher whose calls wait in a queue until the owning thread drains
// it. For tests, benchmarks and console tools that have no GUI event loop. Post() may be called
// from any thread; the Run routines only from the thread that plays the GUI thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "link/guidispatcher.h"

class QueueDispatcher final : public GuiDispatcher {
 public:
  void Post(std::function<void()> call) override;

  // Waits up to `timeout` for a call, runs it and returns true; false if none came.
  bool RunOne(std::chrono::milliseconds timeout);
  // Waits up to `timeout` until a call is queued, without running it; returns whether one is.
  bool WaitForCall(std::chrono::milliseconds timeout);
  // Runs the calls already queued (not those they post) and returns how many ran.
  size_t RunPending();
  // Runs calls as they come until `done()` holds (checked before each wait) or `timeout` has
  // passed; returns whether `done()` held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;
};
