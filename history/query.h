#pragma once
// The questions the history answers: which runs (newest first), and how the runs went, per day,
// station, release or port.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/expected.h"
#include "history/database.h"
#include "history/historyrun.h"

// Every field set narrows the question; none set asks for every run.
struct HistoryFilter {
  std::string deviceId;
  std::string release;
  std::optional<int64_t> sinceMs;  // started at or after (ms since 1970 UTC)
  std::optional<int64_t> untilMs;  // started before
  std::string outcome;             // "completed", "error", ...
  std::string host;                // the station
  std::string port;
  int limit = 0;  // at most this many runs, the newest; 0: all
};

// The runs the filter lets through, newest first, each with its files and components.
Expected<std::vector<HistoryRun>> QueryRuns(HistoryDatabase& history, const HistoryFilter& filter);

enum class SummaryBy { Day, Station, Release, Port };
// "day", "station", "release", "port".
Expected<SummaryBy> ParseSummaryBy(const std::string& text);
std::string SummaryByName(SummaryBy by);

struct SummaryRow {
  std::string key;  // the day as the station's clock had it ("2026-12-15"), the station, ...;
                    // "" for runs without a release (a loose folder) or a port
  int runs = 0;
  int completed = 0;  // outcome "completed"
  int failed = 0;     // verdict "failed"
  double medianSeconds = 0;
  std::vector<std::pair<std::string, int>> topErrors;  // the three most frequent, most first
};

// The filter's runs grouped; days newest first, the other groupings in their keys' order.
// Errors of the same count come in their texts' order.
Expected<std::vector<SummaryRow>> Summarize(HistoryDatabase& history, const HistoryFilter& filter,
                                            SummaryBy by = SummaryBy::Day);
