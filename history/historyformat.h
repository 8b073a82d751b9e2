#pragma once
// The history's answers for people (a table that fits a terminal's width) and for programs
// (JSON): what updater-cli --history [--json] and --history --summary print.

#include <string>
#include <vector>

#include "history/historyrun.h"
#include "history/query.h"

// One line per run under a heading: start (the station's clock), station, port, device ID,
// release, outcome, duration, error. Each column is as wide as its longest cell up to its
// limit, and a line longer than `width` is cut ("…" at its end). "no run" when there is none.
std::string RunsTable(const std::vector<HistoryRun>& runs, int width);
// {"runs": [...]}, each run as RunJson gives it, indented.
std::string RunsJson(const std::vector<HistoryRun>& runs);

// One line per group: the key, runs, completed, failed, the median duration and the most
// frequent errors with their counts.
std::string SummaryTable(const std::vector<SummaryRow>& rows, SummaryBy by, int width);
// {"by": "day", "groups": [{"day", "runs", "completed", "failed", "median_seconds",
// "top_errors": [{"error", "count"}]}]}, indented.
std::string SummaryJson(const std::vector<SummaryRow>& rows, SummaryBy by);
