#pragma once
// The simulated device behind --simulate: updater-devsim, started from the program's own folder
// as a child process that serves the demo device (--demo) on a pseudo-terminal and prints the
// terminal's path as its first line. It ends when its standard input closes: when Stop closes
// it, or when this program ends in any other way. The simulator is thus a tool beside the
// program, not a part of it. Thread that made it only.

#include <QProcess>

#include <memory>
#include <string>

class SimulatedDevice {
 public:
  // How long Start waits for updater-devsim to print its path.
  static constexpr int kStartLimitMs = 10000;

  // Starts updater-devsim from `programFolder` (with its trailing separator) and waits for its
  // path. Nothing, with `error` saying that --simulate is not available here and why, when
  // updater-devsim is not in that folder, cannot be started, or cannot make a pseudo-terminal
  // on this system.
  static std::unique_ptr<SimulatedDevice> Start(const std::string& programFolder,
                                                std::string* error);

  ~SimulatedDevice();  // Stop()
  SimulatedDevice(const SimulatedDevice&) = delete;
  SimulatedDevice& operator=(const SimulatedDevice&) = delete;

  // The pseudo-terminal to open as the port, e.g. "/dev/pts/3".
  const std::string& Path() const { return path_; }

  // Ends it: closes its standard input and waits for it to exit (kills it if it has not within a
  // few seconds). Idempotent.
  void Stop();

 private:
  SimulatedDevice() = default;

  QProcess process_;
  std::string path_;
};
