// Windows: the C runtime runs a SIGINT handler on a thread of its own; the handler posts the
// delivery to the event loop, which a queued call may do from any thread.

#include <QMetaObject>

#include <atomic>
#include <csignal>

#include "cli/stopsignals.h"

struct StopSignals::Platform {
  static void Post(StopSignals* target, int signal) {
    QMetaObject::invokeMethod(
        target, [target, signal] { target->Deliver(signal); }, Qt::QueuedConnection);
  }
};

namespace {

std::atomic<StopSignals*> watcher{nullptr};

void OnSignal(int signal) {
  std::signal(signal, OnSignal);  // the runtime resets the handler before calling it
  if (StopSignals* target = watcher.load()) StopSignals::Platform::Post(target, signal);
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> onStop)
    : onStop_(std::move(onStop)), platform_(std::make_unique<Platform>()) {
  watcher.store(this);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
}

StopSignals::~StopSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  watcher.store(nullptr);
}
