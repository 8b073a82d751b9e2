#pragma once
// SerialPort: the few operations the link's worker needs of a serial port.
//
// A port object belongs to the thread that created it (the link's worker) and is used from that
// thread only. It reports through two events fired from that thread's event loop, never from
// inside one of its own operations.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/protocol.h"  // the line speeds kFastSpeed and kSlowSpeed

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens `device` for exclusive read and write at `speed` bit/s, 8 data bits, no parity, 1 stop
  // bit, no flow control, RTS on, DTR raised, both queues discarded. A port still open (or left
  // behind by a vanished device) is closed first. Returns whether the port is open; on failure
  // `reason` receives the system's explanation.
  virtual bool Open(const std::string& device, int32_t speed, std::string& reason) = 0;
  // Closes the port; nothing happens when it is closed.
  virtual void Close() = 0;
  // True while the port is open and its device has not gone away.
  virtual bool IsOpen() const = 0;
  // Starts writing every byte of `text` and returns at once. Bytes that cannot be written for
  // more than 500 ms are discarded without report. Ignored on a closed port.
  virtual void Send(std::string_view text) = 0;
  // Copies at most `max` bytes that have already arrived into `buffer` and returns their count;
  // never waits. 0 when nothing has arrived or the port is closed.
  virtual size_t Read(char* buffer, size_t max) = 0;
  // Changes the speed of an open port at once, applying the line settings again and
  // discarding what is queued in both directions. Ignored on a closed port.
  virtual void SetSpeed(int32_t speed) = 0;

  // Bytes have arrived since the last Read found none; now and then a Read then finds none.
  std::function<void()> OnReadable;
  std::function<void()> OnLost;  // the device went away while open (pty closed, USB pulled)
};
