#include "sim/wireclock.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;
using TimePoint = WireClock::TimePoint;

const TimePoint kStart = TimePoint{} + std::chrono::seconds(1000);

// Byte times are whole nanoseconds, so sums of them may differ from one product by a few.
void ExpectAt(TimePoint actual, TimePoint expected) {
  EXPECT_LE(std::chrono::abs(actual - expected), nanoseconds(50))
      << (actual - expected).count() << " ns off";
}

TEST(WireClockTest, ByteTimesAtBothSpeeds) {
  EXPECT_EQ(WireClock::WireTime(1, 57600), nanoseconds(173611));
  EXPECT_EQ(WireClock::WireTime(576, 57600), std::chrono::milliseconds(100));
  EXPECT_EQ(WireClock::WireTime(192, 19200), std::chrono::milliseconds(100));
}

TEST(WireClockTest, ReplyWaitsForTheLineThenItsOwnBytes) {
  WireClock wire;
  // A line of 13 bytes read in one piece, answered with one byte.
  for (int i = 0; i < 13; ++i) wire.Received(kStart, 57600);
  ExpectAt(wire.Sent(1, 57600), kStart + WireClock::WireTime(14, 57600));
}

TEST(WireClockTest, DeadlinesDoNotDriftWithLateReads) {
  WireClock wire;
  // The line arrives in two pieces; the second is read while the first is still "on the wire":
  // its bytes follow the first's rather than starting at the late read.
  for (int i = 0; i < 10; ++i) wire.Received(kStart, 19200);
  const TimePoint lateRead = kStart + microseconds(100);
  for (int i = 0; i < 10; ++i) wire.Received(lateRead, 19200);
  ExpectAt(wire.Sent(2, 19200), kStart + WireClock::WireTime(22, 19200));
  // A reply that follows another before it is through starts after it.
  ExpectAt(wire.Sent(3, 19200), kStart + WireClock::WireTime(25, 19200));
  // The next line arrives long after: timing starts again from its arrival, however late the
  // earlier writes actually went out.
  const TimePoint later = kStart + std::chrono::seconds(1);
  wire.Received(later, 19200);
  wire.Received(later, 19200);
  ExpectAt(wire.Sent(1, 19200), later + WireClock::WireTime(3, 19200));
}

TEST(WireClockTest, SpeedOfEachByteCounts) {
  WireClock wire;
  wire.Received(kStart, 57600);
  wire.Received(kStart, 57600);
  // The "." to the slow switch goes at the fast speed; what follows at the slow one.
  const TimePoint ack = wire.Sent(1, 57600);
  ExpectAt(ack, kStart + WireClock::WireTime(3, 57600));
  wire.Received(ack, 19200);
  ExpectAt(wire.Sent(1, 19200), ack + WireClock::WireTime(2, 19200));
}

}  // namespace
}  // namespace sim
