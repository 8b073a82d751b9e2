// link_bench: how fast the serial link hands texts on, and what it costs while silent, on a
// pseudo-terminal pair. The benchmark plays both the GUI thread and the device.
//
//   bench/run-link-bench            (Release build in build-release/, then runs this)
//   link_bench [round trips] [silent seconds]

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "link/comthreaddrv.h"
#include "link/queuedispatcher.h"
#include "support/pseudoterminal.h"
#include "support/threadcpu.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Notes when each call reaches the dispatcher, then queues it.
class TimingDispatcher final : public GuiDispatcher {
 public:
  void Post(std::function<void()> call) override {
    {
      std::lock_guard lock(lock_);
      lastPost_ = Clock::now();
      ++posts_;
    }
    queue_.Post(std::move(call));
  }
  // Waits for the post after the `seen`-th and returns its time.
  bool WaitPostAfter(uint64_t seen, Clock::time_point& when) {
    if (!queue_.WaitForCall(5s)) return false;
    std::lock_guard lock(lock_);
    when = lastPost_;
    return posts_ > seen;
  }
  uint64_t Posts() {
    std::lock_guard lock(lock_);
    return posts_;
  }
  QueueDispatcher& Queue() { return queue_; }

 private:
  std::mutex lock_;
  Clock::time_point lastPost_;
  uint64_t posts_ = 0;
  QueueDispatcher queue_;
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void PrintFigure(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  std::printf("%s: median %.3f ms, p99 %.3f ms, max %.3f ms\n", what, median, p99, ms.back());
}

bool WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 5000) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int roundTrips = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int silentSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
  constexpr int kWarmUp = 100;

  PseudoTerminal pty;
  if (!pty.Ok()) {
    std::fprintf(stderr, "link_bench: no pseudo-terminal\n");
    return 1;
  }
  TimingDispatcher gui;
  ComThread link(gui, [&](unsigned) { return pty.SlavePath(); });
  link.OnDataArrived = [&] { link.TakeRx(); };
  link.SetLinkActive(true);
  link.PostTx("?");
  if (pty.ReadExactly(1, 5s) != "?") {
    std::fprintf(stderr, "link_bench: the link did not open %s\n", pty.SlavePath().c_str());
    return 1;
  }
  std::printf("link_bench: pseudo-terminal %s, %d round trips per figure\n",
              pty.SlavePath().c_str(), roundTrips);

  const double cpuAtStart = ThreadCpuSeconds("ComThread");
  // PostTx until the first byte is readable at the device's end.
  const std::string line = ":10010000214601360121470136007EFE09D2190140\r\n";
  std::vector<double> toDevice;
  for (int i = 0; i < kWarmUp + roundTrips; ++i) {
    const auto start = Clock::now();
    link.PostTx(line);
    if (!WaitReadable(pty.MasterFd())) return std::fprintf(stderr, "no bytes sent\n"), 1;
    const auto readable = Clock::now();
    if (pty.ReadExactly(line.size(), 5s) != line) return std::fprintf(stderr, "bad bytes\n"), 1;
    if (i >= kWarmUp) toDevice.push_back(Ms(readable - start));
  }
  PrintFigure("PostTx to bytes readable at the other end", toDevice);

  // A reply written at the device's end until the notification reaches the dispatcher.
  std::vector<double> toGui;
  for (int i = 0; i < kWarmUp + roundTrips; ++i) {
    const uint64_t seen = gui.Posts();
    const auto start = Clock::now();
    if (!pty.Write(".")) return std::fprintf(stderr, "cannot write\n"), 1;
    Clock::time_point notified;
    if (!gui.WaitPostAfter(seen, notified)) return std::fprintf(stderr, "no notification\n"), 1;
    gui.Queue().RunPending();  // takes the piece, so the worker reads the next one
    if (i >= kWarmUp) toGui.push_back(Ms(notified - start));
  }
  PrintFigure("bytes written at the other end to the notification posted", toGui);

  // Shows that the CPU reading below sees the worker at all.
  std::printf("worker CPU over both round-trip series: %.1f ms\n",
              1000.0 * (ThreadCpuSeconds("ComThread") - cpuAtStart));

  // The port open and silent: the worker should sleep.
  std::this_thread::sleep_for(200ms);
  const double cpuBefore = ThreadCpuSeconds("ComThread");
  rusage processBefore{};
  ::getrusage(RUSAGE_SELF, &processBefore);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(silentSeconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = ThreadCpuSeconds("ComThread") - cpuBefore;
  rusage processAfter{};
  ::getrusage(RUSAGE_SELF, &processAfter);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  const double processCpu = seconds(processAfter.ru_utime) + seconds(processAfter.ru_stime) -
                            seconds(processBefore.ru_utime) - seconds(processBefore.ru_stime);
  if (cpuBefore < 0) return std::fprintf(stderr, "no ComThread thread found\n"), 1;
  std::printf("worker CPU while open and silent: %.4f %% of one core (%.0f us over %.1f s)\n",
              100.0 * cpu / wall, cpu * 1e6, wall);
  std::printf("whole process CPU meanwhile: %.4f %% of one core\n", 100.0 * processCpu / wall);
  link.Stop();
  return 0;
}
