#pragma once
// What the station page shows, as the JSON its script reads (stationpage.h):
//   {"version", "host", "time",
//    "station": null, or {"loop", "ports": [PortJson...]},
//    "history": {"database", "runs": [...], "today": {...}} or {"database", "problem"}}

#include <QJsonObject>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/stationboard.h"
#include "history/database.h"

// A port's live state: {"port", "state" ("starting", "waiting", "running", "idle" between
// runs, "ended"), "step", "operation", "script" (percent), "elapsed" (seconds of the run in
// progress), "completed", "identified", "failed", and its last run: "device_id", "outcome",
// "verdict", "components" (as the run records word it: "boot written, keyb0 partial"), "error",
// "seconds"}.
QJsonObject PortJson(const PortStatus& port, PortStatus::Clock::time_point now);
QJsonObject StationJson(const std::vector<PortStatus>& ports, bool loop,
                        PortStatus::Clock::time_point now);

// The history's part: the newest `runs` runs (each: "started", "station", "port",
// "device_id", "release", "outcome", "verdict", "seconds", "error", "components": [{"component",
// "state"}]), and "today": {"day", "runs", "completed", "failed", "median_seconds",
// "top_errors": [{"error", "count"}]} since the local midnight before `nowMs`.
QJsonObject HistoryJson(HistoryDatabase& history, int64_t nowMs, int runs);

// The whole state; `station` and `history` as above (`station` null for the page alone).
QJsonObject PageState(const QJsonValue& station, const QJsonObject& history);
