/*
 * Calls posted from any thread wait in a mutex-guarded deque until the owning thread drains them:
 * one per wait (RunOne), all those already queued (RunPending), or until a condition holds
 * (RunUntil). Each call runs after the lock is released, so a call may Post again without
 * deadlocking.
 */
#include "link/queuedispatcher.h"

#include <utility>

void QueueDispatcher::Post(std::function<void()> call) {
  {
    std::lock_guard lock(lock_);
    calls_.push_back(std::move(call));
  }
  posted_.notify_one();
}

bool QueueDispatcher::RunOne(std::chrono::milliseconds timeout) {
  std::function<void()> call;
  {
    std::unique_lock lock(lock_);
    // The predicate is rechecked after spurious wakeups, so false means the timeout passed with
    // the queue still empty.
    if (!posted_.wait_for(lock, timeout, [this] { return !calls_.empty(); })) return false;
    call = std::move(calls_.front());
    calls_.pop_front();
  }
  call();
  return true;
}

bool QueueDispatcher::WaitForCall(std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  return posted_.wait_for(lock, timeout, [this] { return !calls_.empty(); });
}

size_t QueueDispatcher::RunPending() {
  std::deque<std::function<void()>> due;
  {
    std::lock_guard lock(lock_);
    due.swap(calls_);
  }
  // Calls posted while these run land in the emptied calls_ and wait for the next drain.
  for (auto& call : due) call();
  return due.size();
}

bool QueueDispatcher::RunUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    RunOne(left);
  }
  return true;
}
