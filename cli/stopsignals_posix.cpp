// POSIX: the handler writes the signal's number into a pipe, whose reading end the event loop
// watches; writing to a pipe is one of the few things a signal handler may do.

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "cli/stopsignals.h"

namespace {

// SIGHUP: the terminal went away; a run stops as on SIGTERM rather than dying mid-line.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int writeEnd = -1;  // the handler's only state: set before the handlers, cleared after them

void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
  errno = saved;
}

bool MakePipe(int ends[2]) {
  if (::pipe(ends) != 0) return false;
  for (int k = 0; k < 2; ++k) {
    ::fcntl(ends[k], F_SETFD, FD_CLOEXEC);  // not for the children we start
    ::fcntl(ends[k], F_SETFL, ::fcntl(ends[k], F_GETFL) | O_NONBLOCK);
  }
  return true;
}

}  // namespace

struct StopSignals::Platform {
  int ends[2] = {-1, -1};
  struct sigaction previous[std::size(kSignals)] = {};
  std::unique_ptr<QSocketNotifier> notifier;
};

StopSignals::StopSignals(std::function<void(int)> onStop)
    : onStop_(std::move(onStop)), platform_(std::make_unique<Platform>()) {
  if (!MakePipe(platform_->ends)) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  writeEnd = platform_->ends[1];
  platform_->notifier =
      std::make_unique<QSocketNotifier>(platform_->ends[0], QSocketNotifier::Read);
  connect(platform_->notifier.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char numbers[16];
    ssize_t count = 0;
    while ((count = ::read(platform_->ends[0], numbers, sizeof numbers)) > 0) {
      for (ssize_t k = 0; k < count; ++k) Deliver(numbers[k]);
    }
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t k = 0; k < std::size(kSignals); ++k) {
    ::sigaction(kSignals[k], &action, &platform_->previous[k]);
  }
}

StopSignals::~StopSignals() {
  if (platform_->ends[1] < 0) return;
  for (size_t k = 0; k < std::size(kSignals); ++k) {
    ::sigaction(kSignals[k], &platform_->previous[k], nullptr);
  }
  writeEnd = -1;
  platform_->notifier.reset();
  ::close(platform_->ends[0]);
  ::close(platform_->ends[1]);
}
