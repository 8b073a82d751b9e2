/*
 * Runs posted jobs one at a time, in posting order, on its own thread, with the lock released
 * while each runs; the destructor sets stop_, but Run still empties the queue first, so the join
 * waits for every job.
 */
#include "record/writerthread.h"

#include <utility>

// thread_ is declared after the lock, the conditions and the queue, so all of them exist before
// Run starts using them.
WriterThread::WriterThread() : thread_([this] { Run(); }) {}

WriterThread::~WriterThread() {
  {
    std::lock_guard held(lock_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void WriterThread::Post(std::function<void()> job) {
  {
    std::lock_guard held(lock_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WriterThread::Drain() {
  std::unique_lock held(lock_);
  idle_.wait(held, [this] { return jobs_.empty() && !running_; });
}

void WriterThread::Run() {
  std::unique_lock held(lock_);
  for (;;) {
    wake_.wait(held, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // asked to end, and nothing is left to do
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Without running_, Drain could return while the job just popped still runs, because the queue
    // is already empty by then.
    running_ = true;
    held.unlock();
    job();
    job = nullptr;  // what the job held goes here, on this thread
    held.lock();
    running_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}
