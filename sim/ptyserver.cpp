#include "sim/ptyserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "sim/device.h"
#include "sim/outbox.h"
#include "sim/wireclock.h"

namespace sim {

namespace {

using Clock = WireClock::Clock;
using TimePoint = WireClock::TimePoint;
using std::chrono::milliseconds;

std::string SystemError(const char* what) {
  return std::string(what) + ": " + strerror(errno);
}

void Drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

// The event masks waiting on an inotify descriptor, in order.
std::vector<uint32_t> ReadWatch(int watch) {
  std::vector<uint32_t> events;
  alignas(inotify_event) char buffer[4096];
  ssize_t n;
  while ((n = read(watch, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      events.push_back(event.mask);
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return events;
}

// The speed the slave's holder has set its end to (a master reads the slave's settings); 0 when
// it is neither of the device's speeds.
uint32_t ProgramBitRate(int master) {
  termios settings{};
  if (tcgetattr(master, &settings) != 0) return 0;
  switch (cfgetispeed(&settings)) {
    case B57600: return kFastSpeed;
    case B19200: return kSlowSpeed;
    default: return 0;
  }
}

timespec Timeout(TimePoint now, TimePoint until) {
  const auto wait = std::max(until - now, Clock::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

PtyServer::PtyServer(DeviceOptions options) : options_(std::move(options)) {}

PtyServer::~PtyServer() {
  Stop();
}

bool PtyServer::Start(std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    Stop();
    return false;
  };
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return fail(SystemError("posix_openpt"));
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) return fail(SystemError("unlockpt"));
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return fail(SystemError("ptsname_r"));
  // Raw from the start: an echo would hand the device its own call back as an answer.
  termios raw{};
  if (tcgetattr(master_, &raw) != 0) return fail(SystemError("tcgetattr"));
  cfmakeraw(&raw);
  cfsetspeed(&raw, B57600);
  if (tcsetattr(master_, TCSANOW, &raw) != 0) return fail(SystemError("tcsetattr"));
  // Openings and closings of the slave side start and stop the device.
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0) return fail(SystemError("inotify_init1"));
  if (inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) {
    return fail(SystemError("inotify_add_watch"));
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(SystemError("pipe2"));
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  slavePath_ = name;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyServer::Stop() {
  stop_ = true;
  if (wakeWrite_ >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(wakeWrite_, &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&master_, &wakeRead_, &wakeWrite_, &watch_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

PtyServer::LinkRecord PtyServer::Record() const {
  std::lock_guard lock(recordLock_);
  return record_;
}

void PtyServer::Publish(LinkRecord& news) {
  if (!news.bytesIn && !news.bytesOut && news.lineStarts.empty() && news.acknowledgements.empty() &&
      news.commands.empty() && news.replyLateness == news.replyLateness.zero() &&
      news.received.empty() && news.sent.empty()) {
    return;
  }
  std::lock_guard lock(recordLock_);
  record_.bytesIn += news.bytesIn;
  record_.replyLateness += news.replyLateness;
  record_.bytesOut += news.bytesOut;
  record_.lineStarts.insert(record_.lineStarts.end(), news.lineStarts.begin(),
                            news.lineStarts.end());
  record_.acknowledgements.insert(record_.acknowledgements.end(), news.acknowledgements.begin(),
                                  news.acknowledgements.end());
  record_.commands.insert(record_.commands.end(), news.commands.begin(), news.commands.end());
  record_.received += news.received;
  record_.sent += news.sent;
  news = LinkRecord{};
}

void PtyServer::Run() {
  // Paced replies are due at exact times; the kernel's default 50 us of timer slack would be
  // added to nearly every one of them.
  prctl(PR_SET_TIMERSLACK, 1UL);
  Device device(options_);
  WireClock wire;
  Outbox outbox(options_, wire);
  const milliseconds callInterval(options_.callIntervalMs);
  const milliseconds textGap(options_.textIdleGapMs);
  int openings = 0;  // openings of the slave side not closed yet
  TimePoint nextCall{};
  TimePoint lastByte{};
  LinkRecord news;  // gathered without the lock, published before each wait
  size_t commandsSeen = 0;

  while (!stop_) {
    TimePoint now = Clock::now();
    if (openings > 0) {
      if (device.Calling() && now >= nextCall) {
        outbox.Call(device.Call(), device.BitRate(), now);
        nextCall = std::max(nextCall + callInterval, now);
      }
      if (device.CollectingText() && now - lastByte >= textGap) {
        const uint32_t rate = device.BitRate();
        outbox.Reply(device.EndText(), rate, now);
      }
      outbox.Flush(master_, news, options_.strictSpeed ? std::max(ProgramBitRate(master_), 1u) : 0);
    }
    Publish(news);

    // Sleep until input, an opening or closing, a stop request or the next thing due. While the
    // port is closed the master is left alone: it reports a hang-up at every poll.
    std::optional<TimePoint> until;
    auto sooner = [&](TimePoint t) { until = until ? std::min(*until, t) : t; };
    if (openings > 0) {
      if (!outbox.Blocked() && outbox.Next()) sooner(*outbox.Next());
      if (device.Calling()) sooner(nextCall);
      if (device.CollectingText()) sooner(lastByte + textGap);
    }
    const short masterEvents = static_cast<short>(POLLIN | (outbox.Blocked() ? POLLOUT : 0));
    pollfd fds[3] = {{openings > 0 ? master_ : -1, masterEvents, 0},
                     {wakeRead_, POLLIN, 0},
                     {watch_, POLLIN, 0}};
    timespec timeout{};
    if (until) timeout = Timeout(Clock::now(), *until);
    if (ppoll(fds, 3, until ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) Drain(wakeRead_);

    // What the holder wrote before it closed the port is heard before the closing, as a device
    // hears every byte sent before the line went quiet.
    if (openings > 0 && (fds[0].revents & POLLIN)) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      now = Clock::now();
      if (n > 0) {
        lastByte = now;
        news.bytesIn += static_cast<uint64_t>(n);
        if (options_.recordWire) news.received.append(buffer, static_cast<size_t>(n));
        const uint32_t programRate = options_.strictSpeed ? ProgramBitRate(master_) : 0;
        for (ssize_t i = 0; i < n && !device.HungUp(); ++i) {
          if (options_.record && device.AtLineStart()) news.lineStarts.push_back(now);
          const uint32_t rate = device.BitRate();  // the speed this byte and its answer travel at
          if (options_.strictSpeed && programRate != rate) continue;  // unreadable at this speed
          wire.Received(now, rate);
          outbox.Reply(device.Feed(buffer[i]), rate, now);
        }
        const auto& commands = device.Commands();
        news.commands.insert(news.commands.end(), commands.begin() + commandsSeen, commands.end());
        commandsSeen = commands.size();
      }
      if (device.HungUp()) {
        // Pulled: nothing more goes out, and the slave's holder reads and writes into the void.
        Publish(news);
        hungUp_ = true;  // before the close: whoever sees the device vanish sees this too
        close(master_);
        master_ = -1;
        return;
      }
    }

    if (fds[2].revents & POLLIN) {
      for (const uint32_t event : ReadWatch(watch_)) {
        if ((event & IN_OPEN) && openings++ == 0) {
          // A program has opened the port: power-on. What a previous holder wrote and the
          // device had not read yet is no input of this start.
          Drain(master_);
          device.Restart();
          wire.Reset();
          outbox.Clear();
          // The first call comes one interval later, as from a device switched on after the
          // port was opened: a program flushes the port right after opening it.
          nextCall = Clock::now() + callInterval;
        }
        if ((event & IN_CLOSE) && openings > 0 && --openings == 0) outbox.Clear();
      }
    } else if (fds[0].revents & POLLHUP) {
      openings = 0;  // closed without word from the watch (its queue overflowed)
      outbox.Clear();
    }
  }
}

}  // namespace sim
