#pragma once
// Ctrl-C (SIGINT), termination requests and hang-ups (SIGTERM, SIGHUP, where the system has
// them), delivered to the event loop: `onStop` runs on the thread that made the object, from its
// event loop, with the signal's number, once for each signal that arrives. One object at a time
// in a process; the signals' previous handling comes back when it goes. stopsignals_posix.cpp
// serves POSIX systems, stopsignals_windows.cpp Windows.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class StopSignals : public QObject {
 public:
  explicit StopSignals(std::function<void(int signal)> onStop);
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Whether the signals are caught; false, with the system's reason in Error(), when it refused.
  bool Active() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  struct Platform;  // the system's part, in the file for that system

 private:
  void Deliver(int signal) { onStop_(signal); }

  std::function<void(int)> onStop_;
  std::string error_;
  std::unique_ptr<Platform> platform_;
};
