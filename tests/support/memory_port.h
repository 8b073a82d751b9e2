#pragma once
// A serial port in memory for the link's worker: what the program sends collects in the line's
// `sent`, and what the test queues with Deliver is read. The test's thread and the worker share
// the line under its lock. The port's events come from the worker's event loop, never from
// inside one of its operations, as a real port's do.

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "link/serialport.h"

class MemoryPort;

struct MemoryLine {
  std::mutex lock;
  std::string sent;       // written by the program
  std::string toProgram;  // queued for the program to read
  bool open = false;
  bool refuseOpen = false;     // opening fails as for a missing device
  bool pullAfterRead = false;  // the adapter goes right after the next read, and stays away
  int32_t speed = kFastSpeed;
  MemoryPort* port = nullptr;  // while the worker's port exists
};

class MemoryPort final : public SerialPort {
 public:
  explicit MemoryPort(MemoryLine& line) : line_(line) {
    std::lock_guard held(line_.lock);
    line_.port = this;
  }
  ~MemoryPort() override {
    std::lock_guard held(line_.lock);
    line_.port = nullptr;
    line_.open = false;
  }

  bool Open(const std::string&, int32_t speed, std::string& reason) override {
    std::lock_guard held(line_.lock);
    if (line_.refuseOpen) {
      reason = "No such file or directory";
      return false;
    }
    line_.open = true;
    line_.speed = speed;
    line_.toProgram.clear();  // both queues discarded
    return true;
  }
  void Close() override {
    std::lock_guard held(line_.lock);
    line_.open = false;
  }
  bool IsOpen() const override {
    std::lock_guard held(line_.lock);
    return line_.open;
  }
  void Send(std::string_view text) override {
    std::lock_guard held(line_.lock);
    if (line_.open) line_.sent += text;
  }
  size_t Read(char* buffer, size_t max) override {
    std::lock_guard held(line_.lock);
    if (!line_.open) return 0;
    const size_t count = std::min(max, line_.toProgram.size());
    std::copy_n(line_.toProgram.begin(), count, buffer);
    line_.toProgram.erase(0, count);
    if (count > 0 && line_.pullAfterRead) {
      line_.pullAfterRead = false;
      line_.open = false;
      line_.refuseOpen = true;
      Post([this] { OnLost(); });
    }
    return count;
  }
  void SetSpeed(int32_t speed) override {
    std::lock_guard held(line_.lock);
    if (!line_.open || speed == line_.speed) return;
    line_.speed = speed;
    line_.toProgram.clear();  // a switch discards what is queued
  }

  // Test's thread, under the line's lock: bytes from the device.
  void Deliver(const std::string& bytes) {
    line_.toProgram += bytes;
    Post([this] { OnReadable(); });
  }

 private:
  template <typename Event>
  void Post(Event event) {
    QMetaObject::invokeMethod(&notifier_, event, Qt::QueuedConnection);
  }

  MemoryLine& line_;
  QObject notifier_;  // made on the worker thread, so it delivers there
};
