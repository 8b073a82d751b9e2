#pragma once
// Serves the simulated device on the master side of a pseudo-terminal; the program opens the
// slave side (SlavePath()) as its serial port, through its ordinary port layer.
//
// The device starts whenever the slave side is opened, and its boot loader calls one call
// interval later (after the program has flushed the port it has just opened);
// it restarts when the slave is closed and opened again (each run of the program opens the port
// anew), deaf to whatever the program sent before. One thread of its own reads what the program
// writes, feeds the device byte by byte and writes the replies:
//   - at once, or with `pace` when a real line would have delivered them: the arrival of the
//     first byte of what they answer, plus its bytes' wire time, plus their own wire time, at
//     ten bits per byte and the line's speed (57600 bit/s, 19200 during a slow JTAG transfer),
//     on absolute deadlines so that the thread's own wake-up delays do not add up;
//   - with `split`, one byte per write, `splitGapMs` apart; with `nul`, a NUL after each reply;
//   - with `silent`, never.
// With `strictSpeed` it reads the speed the program has set its end to: bytes from the program
// at another speed than the device's are lost, and replies reach it garbled. With `hangUpAtLine`
// the server closes the master when the device hangs up: the slave's holder then sees its device
// vanish, as when an adapter is pulled, and the slave's node goes away.
// Linux (pseudo-terminals, inotify); no Qt.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/options.h"
#include "sim/outbox.h"

namespace sim {

class PtyServer {
 public:
  using LinkRecord = sim::LinkRecord;  // what a benchmark reads back (outbox.h)

  explicit PtyServer(DeviceOptions options);
  ~PtyServer();  // Stop()
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pseudo-terminal (raw, 57600 8N1) and starts the thread; the device waits for
  // the slave side to be opened. Gives false and a message when the pseudo-terminal cannot be
  // made. Call once, before anything else.
  bool Start(std::string* error);
  // Ends the thread and closes the pseudo-terminal. Idempotent; any thread but the server's.
  void Stop();

  // The path of the slave side ("/dev/pts/N"); empty before Start.
  const std::string& SlavePath() const { return slavePath_; }
  // A copy of what has been recorded so far; any thread.
  LinkRecord Record() const;
  // Whether the device has hung up (its master is closed at once); any thread.
  bool HungUp() const { return hungUp_; }

 private:
  void Run();
  // Adds what the thread gathered to record_ and empties it.
  void Publish(LinkRecord& news);

  DeviceOptions options_;
  std::string slavePath_;
  int master_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int watch_ = -1;  // inotify on the slave side: its openings and closings
  std::atomic<bool> stop_{false};
  std::atomic<bool> hungUp_{false};
  std::thread thread_;
  mutable std::mutex recordLock_;
  LinkRecord record_;  // under recordLock_
};

}  // namespace sim
