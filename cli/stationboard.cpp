#include "cli/stationboard.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// What the error column says: the error, or where an interrupted run was.
std::string ErrorText(const PortStatus& port) {
  if (!port.error.empty()) return port.error;
  if (port.outcome == "interrupted" && !port.stepAtEnd.empty()) {
    return "during \"" + port.stepAtEnd + "\"";
  }
  return "-";
}

std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) {
      line += k + 1 < row.size() ? Padded(row[k], widths[k] + 2) : row[k];
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace

std::string StatusLine(const PortStatus& port, PortStatus::Clock::time_point now, size_t labelWidth,
                       size_t width) {
  std::string line = Padded(port.label, labelWidth + 2);
  if (port.running) {
    const double elapsed =
        port.runStart ? std::chrono::duration<double>(now - *port.runStart).count() : 0;
    char figures[64];
    std::snprintf(figures, sizeof figures, "%3d%%  script %3d%%  %7s", port.operation, port.script,
                  Seconds(elapsed).c_str());
    line += Padded(port.step, 36) + "  " + figures;
  } else {
    line += port.step;
  }
  if (port.tally.completed + port.tally.failed > 0) {
    line += "  [" + std::to_string(port.tally.completed) + " completed, " +
            std::to_string(port.tally.failed) + " failed]";
  }
  if (line.size() > width) line.resize(width);
  return line;
}

std::string SummaryTable(const std::vector<PortStatus>& ports, bool loop) {
  std::vector<std::vector<std::string>> rows;
  if (loop) {
    rows.push_back({"Port", "Completed", "Failed", "Last device ID", "Last outcome", "Last error"});
  } else {
    rows.push_back({"Port", "Device ID", "Outcome", "Duration", "Error"});
  }
  for (const PortStatus& port : ports) {
    const std::string deviceId = port.deviceId.empty() ? "-" : port.deviceId;
    const std::string outcome = port.outcome.empty() ? "-" : port.outcome;
    if (loop) {
      rows.push_back({port.label, std::to_string(port.tally.completed),
                      std::to_string(port.tally.failed), deviceId, outcome, ErrorText(port)});
    } else {
      rows.push_back({port.label, deviceId, outcome, Seconds(port.seconds), ErrorText(port)});
    }
  }
  return Table(rows);
}
