#pragma once
// Where bytes stand on a simulated serial line of ten bits per byte (start, eight data, stop).
// Deadlines are absolute and derived from arrivals, never from the time a write actually
// happened, so a late wake-up does not push back the writes after it. Plain value type.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace sim {

class WireClock {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  static constexpr Clock::duration WireTime(size_t bytes, uint32_t bitRate) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 10'000'000'000 / bitRate));
  }

  // A byte from the program read at `readAt`: on a real line it would be complete one byte time
  // after it began, and it cannot begin before the previous byte is through.
  void Received(TimePoint readAt, uint32_t bitRate) {
    inEnd_ = std::max(readAt, inEnd_) + WireTime(1, bitRate);
  }

  // `count` bytes the device sends in answer to what it has received: they begin once the last
  // byte received and the device's own earlier bytes are through. Gives the time at which the
  // program would hold all of them: the deadline for writing them.
  TimePoint Sent(size_t count, uint32_t bitRate) {
    outEnd_ = std::max(inEnd_, outEnd_) + WireTime(count, bitRate);
    return outEnd_;
  }

  // The line as it is at start: nothing under way.
  void Reset() { inEnd_ = outEnd_ = TimePoint{}; }

 private:
  TimePoint inEnd_{};
  TimePoint outEnd_{};
};

}  // namespace sim
