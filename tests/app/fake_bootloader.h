#pragma once
// A device on a pseudo-terminal that knows only the boot loader's synchronisation, enough to put
// the window through the start of a real run.
//
//   Silent:      never says anything.
//   CallOnly:    calls "%" every 20 ms until the program answers "%", then says nothing more,
//                so the run waits in the handshake with the port open.
//   Synchronise: also acknowledges the answer, and answers the type offer "19" with "." and
//                its boot checksum and identifier ("6A1B" "1A2B" ".").

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/pseudoterminal.h"

class FakeBootLoader {
 public:
  enum class Behaviour { Silent, CallOnly, Synchronise };

  explicit FakeBootLoader(Behaviour behaviour, std::string checksumAndId = "6A1B1A2B")
      : behaviour_(behaviour), checksumAndId_(std::move(checksumAndId)) {
    if (pty_.Ok()) thread_ = std::thread([this] { Run(); });
  }
  ~FakeBootLoader() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  FakeBootLoader(const FakeBootLoader&) = delete;
  FakeBootLoader& operator=(const FakeBootLoader&) = delete;

  bool Ok() const { return pty_.Ok(); }
  const std::string& SlavePath() const { return pty_.SlavePath(); }
  // The program answered the call: its port is open and the run is in the handshake.
  bool Answered() const { return answered_; }
  // True once the program no longer holds the port open (after it had it open).
  // (Only polls the master side, which the device's thread reads: no lock needed.)
  bool WaitPortClosed(std::chrono::milliseconds timeout) { return pty_.WaitSlaveClosed(timeout); }

 private:
  void Run() {
    using namespace std::chrono_literals;
    std::string received;
    auto lastCall = PseudoTerminal::Clock::now() - 1s;
    while (!stop_) {
      const auto now = PseudoTerminal::Clock::now();
      if (behaviour_ != Behaviour::Silent && !answered_ && now - lastCall >= 20ms) {
        pty_.Write("%", 100ms);
        lastCall = now;
      }
      received += pty_.ReadFor(5ms);
      if (!answered_) {
        const size_t call = received.find('%');
        if (call == std::string::npos) continue;
        received.erase(0, call + 1);
        answered_ = true;
        if (behaviour_ == Behaviour::Synchronise) pty_.Write(".", 100ms);
      }
      if (behaviour_ == Behaviour::Synchronise && !identified_ &&
          received.find("19") != std::string::npos) {
        pty_.Write("." + checksumAndId_ + ".", 100ms);
        identified_ = true;
      }
    }
  }

  const Behaviour behaviour_;
  const std::string checksumAndId_;
  PseudoTerminal pty_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answered_{false};
  bool identified_ = false;  // the device's thread only
  std::thread thread_;       // last: starts once the members above exist
};
