#pragma once
// What a station (updater-cli on several ports) shows of each port: the live status line on a
// terminal and the summary table at the end. Plain text, no terminal control; station.cpp
// draws them.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/runtally.h"

struct PortStatus {
  using Clock = std::chrono::steady_clock;

  std::string label;  // "COM2", "/dev/ttyUSB1"
  std::string step;   // the last status line, or what the port waits for
  int operation = 0;  // the bars, in percent
  int script = 0;
  std::optional<Clock::time_point> runStart;  // of the run in progress
  bool running = false;
  bool done = false;  // its updater-cli has ended
  // The last run that counted (with --loop, the last device's).
  std::string deviceId;  // empty when not read
  std::string outcome;  // "completed", "identified", "error", ...; empty before the first run ended
  std::string verdict;  // the report's: "passed", "failed", "nothing-written"; empty when not known
  std::string components;  // what the device's components hold: "boot written, keyb0 partial"
  std::string error;
  std::string stepAtEnd;  // the status line shown when it ended
  double seconds = 0;
  RunTally tally;
};

// "COM2        Upload Bank0                  42%  script  63%   12.3 s", cut to `width`
// characters; the label padded to `labelWidth`.
std::string StatusLine(const PortStatus& port, PortStatus::Clock::time_point now, size_t labelWidth,
                       size_t width);

// The summary, a header and one row per port. One run per port: port, device ID, outcome,
// duration, components, error. With --loop: port, devices completed, identified (when any port
// has one) and failed, the last device's ID, outcome, components and error. The error is the step
// and the reason, once. With a `width` (a terminal's), the table keeps to it: the widest other
// columns are narrowed to leave the error some room, the error gets what they leave, and a cut
// cell ends in "…"; 0 cuts nothing.
std::string SummaryTable(const std::vector<PortStatus>& ports, bool loop, size_t width = 0);
