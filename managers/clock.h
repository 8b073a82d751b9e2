#pragma once
// The millisecond clock the managers time pauses with; injected so tests can drive time.

#include <chrono>
#include <cstdint>
#include <functional>

// Milliseconds since an arbitrary start, wrapping modulo 2^32.
using MillisecondClock = std::function<uint32_t()>;

inline uint32_t SteadyMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The steady clock running `rate` times faster: a pause of N ms passes after N / rate real ms.
// Differences stay right across the wrap, as the product wraps modulo 2^32 too.
inline MillisecondClock FasterMilliseconds(uint32_t rate) {
  if (rate == 1) return SteadyMilliseconds;
  return [rate] { return SteadyMilliseconds() * rate; };
}
