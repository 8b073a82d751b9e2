#pragma once
// PseudoTerminal: a real pty pair for the link's tests and benchmark. The link opens the slave
// path; the test plays the device on the master side, which is raw and non-blocking.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

class PseudoTerminal {
 public:
  using Clock = std::chrono::steady_clock;

  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    if (const char* name = ::ptsname(master_)) slavePath_ = name;
    termios settings{};
    if (::tcgetattr(master_, &settings) == 0) {
      ::cfmakeraw(&settings);
      ::tcsetattr(master_, TCSANOW, &settings);
    }
  }
  ~PseudoTerminal() { CloseMaster(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Ok() const { return master_ >= 0 && !slavePath_.empty(); }
  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  // Writes every byte, waiting while the pty is full; false if `timeout` passed first.
  bool Write(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      } else if (!WaitFor(POLLOUT, deadline)) {
        return false;
      }
    }
    return true;
  }

  // Reads until `count` bytes came or `timeout` passed; returns what came.
  std::string ReadExactly(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (got.size() < count) {
      if (!WaitFor(POLLIN, deadline)) break;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n > 0) {
        got.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EIO) {
        ::usleep(1000);  // no one holds the slave open (yet): a hang-up, not data
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;
      }
    }
    return got;
  }

  // Everything that arrives within `window`.
  std::string ReadFor(std::chrono::milliseconds window) {
    return ReadExactly(static_cast<size_t>(-1) / 2, window);
  }

  // True once no one holds the slave side open (the master then sees a hang-up).
  bool WaitSlaveClosed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    do {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) return true;
      ::usleep(1000);
    } while (Clock::now() < deadline);
    return false;
  }

  // The line speed the slave side is set to (B19200, B57600, ...).
  speed_t Speed() const {
    termios settings{};
    ::tcgetattr(master_, &settings);
    return ::cfgetospeed(&settings);
  }

  // Returns once every byte written on the master so far has reached the slave's side: in its
  // input queue, or taken from there by its reader. The kernel moves the bytes in a work item of
  // its own; polling the slave for input waits for that work when no input is queued yet, and a
  // descriptor of this object's own on the slave leaves the reader's untouched.
  bool DeliverToSlave() {
    const int slave = ::open(slavePath_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) return false;
    pollfd p{slave, POLLIN, 0};
    const bool polled = ::poll(&p, 1, 0) >= 0;
    ::close(slave);
    return polled;
  }

  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  bool WaitFor(short events, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    pollfd p{master_, events, 0};
    return ::poll(&p, 1, static_cast<int>(left) + 1) == 1 && (p.revents & (events | POLLHUP));
  }

  int master_ = -1;
  std::string slavePath_;
};
