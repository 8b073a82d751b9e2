#include "cli/stationboard.h"

#include <algorithm>
#include <cstdio>

namespace {

// The characters of UTF-8 text (an error may name a path in any script), not its bytes.
size_t Characters(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Padded(std::string text, size_t width) {
  const size_t characters = Characters(text);
  if (characters < width) text.append(width - characters, ' ');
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

// `text` in at most `width` characters, the last one "…" when it had to be cut.
std::string CutTo(const std::string& text, size_t width) {
  if (Characters(text) <= width) return text;
  if (width == 0) return {};
  size_t kept = 0;
  size_t end = 0;
  while (end < text.size() && kept < width - 1) {
    ++end;
    while (end < text.size() && (text[end] & 0xC0) == 0x80) ++end;
    ++kept;
  }
  return text.substr(0, end) + "…";
}

// On a terminal the error, last, is given at least this much room (or its whole when shorter)
// as long as the other columns can be narrowed, the widest first, down to kNarrowest.
constexpr size_t kErrorRoom = 24;
constexpr size_t kNarrowest = 10;
// However wide the other columns stay, the last one shows this much of an error.
constexpr size_t kFewestLastColumn = 10;

// The width of the columns before the last, with their gaps.
size_t Before(const std::vector<size_t>& widths) {
  size_t before = 0;
  for (size_t k = 0; k + 1 < widths.size(); ++k) before += widths[k] + 2;
  return before;
}

std::string Table(const std::vector<std::vector<std::string>>& rows, size_t width) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], Characters(row[k]));
  }
  if (width > 0 && !widths.empty()) {
    const size_t room = std::min(widths.back(), kErrorRoom);
    while (Before(widths) + room > width) {
      const auto widest = std::max_element(widths.begin(), widths.end() - 1);
      if (widest == widths.end() - 1 || *widest <= kNarrowest) break;
      --*widest;
    }
  }
  const size_t before = Before(widths);
  const size_t last = width == 0 ? std::string::npos
                                 : std::max(width > before ? width - before : 0, kFewestLastColumn);
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) {
      line += k + 1 < row.size() ? Padded(CutTo(row[k], widths[k]), widths[k] + 2)
                                 : CutTo(row[k], last);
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
  if (port.tally.Runs() > 0) line += "  [" + TallyCounts(port.tally) + "]";
  if (line.size() > width) line.resize(width);
  return line;
}

std::string SummaryTable(const std::vector<PortStatus>& ports, bool loop, size_t width) {
  const bool identified = std::any_of(ports.begin(), ports.end(),
                                      [](const PortStatus& port) { return port.tally.identified; });
  std::vector<std::vector<std::string>> rows;
  if (loop) {
    rows.push_back({"Port", "Completed"});
    if (identified) rows.back().push_back("Identified");
    rows.back().insert(rows.back().end(), {"Failed", "Last device ID", "Last outcome",
                                           "Last components", "Last error"});
  } else {
    rows.push_back({"Port", "Device ID", "Outcome", "Duration", "Components", "Error"});
  }
  for (const PortStatus& port : ports) {
    const std::string deviceId = port.deviceId.empty() ? "-" : port.deviceId;
    const std::string outcome = port.outcome.empty() ? "-" : port.outcome;
    const std::string components = port.components.empty() ? "-" : port.components;
    if (loop) {
      rows.push_back({port.label, std::to_string(port.tally.completed)});
      if (identified) rows.back().push_back(std::to_string(port.tally.identified));
      rows.back().insert(rows.back().end(), {std::to_string(port.tally.failed), deviceId, outcome,
                                             components, ErrorText(port)});
    } else {
      rows.push_back(
          {port.label, deviceId, outcome, Seconds(port.seconds), components, ErrorText(port)});
    }
  }
  return Table(rows, width);
}
