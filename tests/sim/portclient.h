#pragma once
// The program's end of a pseudo-terminal for tests, opened with plain POSIX calls (raw, 57600
// 8N1), with reads that give up after a limit instead of blocking.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kReadLimit{3000};

inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class PortClient {
 public:
  explicit PortClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios raw{};
    tcgetattr(fd_, &raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B57600);
    tcsetattr(fd_, TCSANOW, &raw);
    tcflush(fd_, TCIOFLUSH);  // a port opens empty
  }
  ~PortClient() { Close(); }
  bool IsOpen() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void Write(const std::string& text) {
    ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads until what came in ends with `expected` (or the limit passes); gives all of it.
  std::string ReadUntil(const std::string& expected, std::chrono::milliseconds limit = kReadLimit) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    while (!EndsWith(got, expected) && Clock::now() < deadline) got += ReadSome(deadline);
    return got;
  }

  // Reads until `count` bytes have come (or the limit passes); counts the reads.
  std::string ReadCount(size_t count, std::chrono::milliseconds limit = kReadLimit,
                        int* reads = nullptr) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    while (got.size() < count && Clock::now() < deadline) {
      const std::string piece = ReadSome(deadline);
      if (!piece.empty() && reads) ++*reads;
      got += piece;
    }
    return got;
  }

  // Whatever arrives within `limit`, read by read; counts the reads.
  std::string ReadFor(std::chrono::milliseconds limit, int* reads = nullptr) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      const std::string piece = ReadSome(deadline);
      if (!piece.empty() && reads) ++*reads;
      got += piece;
    }
    return got;
  }

  Clock::time_point LastRead() const { return lastRead_; }

  // Sets the port's line speed (B19200, B57600).
  void SetSpeed(speed_t speed) {
    termios settings{};
    tcgetattr(fd_, &settings);
    cfsetspeed(&settings, speed);
    tcsetattr(fd_, TCSANOW, &settings);
  }

  // Whether the other end has gone: the port reports a hang-up.
  bool HungUp() const {
    pollfd fd{fd_, POLLIN, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP);
  }

 private:
  std::string ReadSome(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd fd{fd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return {};
    char buffer[256];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return {};
    lastRead_ = Clock::now();
    return std::string(buffer, static_cast<size_t>(n));
  }

  int fd_ = -1;
  Clock::time_point lastRead_{};
};
