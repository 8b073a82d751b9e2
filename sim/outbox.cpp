/*
 * Queues the device's outgoing bytes as timed pieces and writes them to a non-blocking descriptor
 * once they are due. Call queues the boot loader's call at `now`. Reply takes a paced deadline
 * from the WireClock (or `now`) and queues the reply either whole or as one-byte pieces. Flush
 * walks the queue from the front only, so a piece always waits behind any piece queued before it.
 * It stops at a full buffer or a partial write and counts what went out in the LinkRecord.
 */
#include "sim/outbox.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/device.h"

namespace sim {

using std::chrono::milliseconds;

void Outbox::Call(std::string call, uint32_t bitRate, TimePoint now) {
  if (!options_.silent) pieces_.push_back({now, std::move(call), false, bitRate});
}

void Outbox::Reply(const std::string& reply, uint32_t bitRate, TimePoint now) {
  if (reply.empty() || options_.silent) return;
  const TimePoint end = options_.pace ? wire_.Sent(reply.size(), bitRate) : now;
  if (!options_.split) {
    pieces_.push_back({end, reply + Tail(), true, bitRate});
    return;
  }
  // One byte per write: each when it would have arrived, and at least the gap after the last.
  const TimePoint start = options_.pace ? end - WireClock::WireTime(reply.size(), bitRate) : now;
  // Starting one gap before `now` lets the first byte go at its own time. Unpaced with a 5 ms gap,
  // "ab" goes out at now and now+5 ms.
  TimePoint previous = now - milliseconds(options_.splitGapMs);
  for (size_t k = 0; k < reply.size(); ++k) {
    const TimePoint onLine = options_.pace ? start + WireClock::WireTime(k + 1, bitRate) : now;
    // Deadlines within a split reply never decrease. The last byte's deadline equals `end` unless
    // the gaps push it later.
    previous = std::max(onLine, previous + milliseconds(options_.splitGapMs));
    const bool last = k + 1 == reply.size();
    pieces_.push_back({previous, reply.substr(k, 1) + (last ? Tail() : ""), true, bitRate});
  }
}

std::optional<Outbox::TimePoint> Outbox::Next() const {
  if (pieces_.empty()) return std::nullopt;
  return pieces_.front().deadline;
}

void Outbox::Clear() {
  pieces_.clear();
  blocked_ = false;
}

void Outbox::Flush(int fd, LinkRecord& sent, uint32_t programRate) {
  blocked_ = false;
  while (!pieces_.empty() && pieces_.front().deadline <= WireClock::Clock::now()) {
    Piece& piece = pieces_.front();
    if (programRate != 0 && programRate != piece.bitRate) {
      // Read at the wrong speed, each byte comes out as something else: never a reply token.
      for (char& byte : piece.bytes) byte = static_cast<char>(byte | 0x80);
      // Taking the program's rate marks the piece as handled, so a half-written piece is not
      // altered again on the next Flush.
      piece.bitRate = programRate;
    }
    const ssize_t n = write(fd, piece.bytes.data(), piece.bytes.size());
    if (n < 0) {
      // EINTR leaves the queue as it is for the next pass, and EAGAIN makes the server wait for
      // POLLOUT.
      blocked_ = errno == EAGAIN || errno == EWOULDBLOCK;
      if (!blocked_ && errno != EINTR) pieces_.clear();  // the slave went away
      return;
    }
    sent.bytesOut += static_cast<uint64_t>(n);
    if (options_.recordWire) sent.sent.append(piece.bytes.data(), static_cast<size_t>(n));
    // Only bytes actually written count, so an acknowledgement is timed by the write that carried
    // it.
    const bool ack = piece.reply && piece.bytes.find(kAck) < static_cast<size_t>(n);
    if (ack && options_.record) sent.acknowledgements.push_back(WireClock::Clock::now());
    piece.bytes.erase(0, static_cast<size_t>(n));
    // The unwritten rest stays at the front and goes out first once the descriptor is writable.
    if (!piece.bytes.empty()) {
      blocked_ = true;
      return;
    }
    // Lateness is taken when the piece's last byte has gone out.
    if (piece.reply && options_.pace)
      sent.replyLateness += WireClock::Clock::now() - piece.deadline;
    pieces_.pop_front();
  }
}

std::string Outbox::Tail() const {
  return options_.nul ? std::string(1, '\0') : std::string();
}

}  // namespace sim
