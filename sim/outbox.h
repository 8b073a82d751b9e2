#pragma once
// The device's writes on the way out of a PtyServer: each reply scheduled at its deadline on the
// simulated line (or at once), split into pieces and followed by a NUL as the options ask, and
// written when due without ever blocking. Used by the server's thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/wireclock.h"

namespace sim {

// What a benchmark reads back from a server: with DeviceOptions::record the times, always the
// byte counts.
struct LinkRecord {
  std::vector<WireClock::TimePoint> acknowledgements;  // end of each write that carried a "."
  std::vector<WireClock::TimePoint> lineStarts;        // reading of the first byte of each line
  uint64_t bytesIn = 0;                                // from the program
  uint64_t bytesOut = 0;                               // to the program (calls and noise included)
  std::vector<std::string> commands;                   // the device's commands, in order
  // With `recordWire`: every byte read from the program and written to it, in order.
  std::string received;
  std::string sent;
  // With `pace`: how late the device's own replies went out, summed (write time minus due
  // time); a benchmark takes it out of the program's share of a run.
  WireClock::Clock::duration replyLateness{};
};

class Outbox {
 public:
  using TimePoint = WireClock::TimePoint;

  // Both must outlive the outbox; `wire` gives the deadlines of paced replies.
  Outbox(const DeviceOptions& options, WireClock& wire) : options_(options), wire_(wire) {}

  // The boot loader's call: written at once, never paced, split or followed by a NUL.
  void Call(std::string call, uint32_t bitRate, TimePoint now);
  // A reply of the device, answering what it has received so far.
  void Reply(const std::string& reply, uint32_t bitRate, TimePoint now);

  // The time of the next write, if any.
  std::optional<TimePoint> Next() const;
  // Whether the last Flush stopped at a full buffer (wait until the descriptor is writable).
  bool Blocked() const { return blocked_; }
  // Drops everything not yet written (the program closed the port).
  void Clear();
  // Writes every piece that is due to the non-blocking `fd`; counts what went out in `sent`.
  // `programRate` is the speed the program's end of the line is set to: a piece sent at
  // another speed arrives garbled (0: not checked).
  void Flush(int fd, LinkRecord& sent, uint32_t programRate = 0);

 private:
  // Bytes waiting for their time to be written.
  struct Piece {
    TimePoint deadline;
    std::string bytes;
    bool reply;  // a reply of the device (a call is not)
    uint32_t bitRate;
  };
  std::string Tail() const;

  const DeviceOptions& options_;
  WireClock& wire_;
  std::deque<Piece> pieces_;
  bool blocked_ = false;
};

}  // namespace sim
