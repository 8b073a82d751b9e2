/*
 * Formats a run's start as UTC or local text and builds the key that tells one run from another.
 */
#include "history/historyrun.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>

std::string UtcText(int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
             .toString("yyyy-MM-ddTHH:mm:ss.zzz")
             .toStdString() +
         "Z";
}

std::string LocalStartText(const HistoryRun& run) {
  const QDateTime at =
      QDateTime::fromMSecsSinceEpoch(run.startedMs, QTimeZone(run.utcOffsetMinutes * 60));
  const int offset = run.utcOffsetMinutes;
  char zone[16];
  // Builds the "+HH:MM" suffix from whole minutes: an offset of -90 gives "-01:30", and 60 gives
  // "+01:00".
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return at.toString("yyyy-MM-ddTHH:mm:ss.zzz").toStdString() + zone;
}

std::string RunKey(const HistoryRun& run) {
  // The start goes in as UTC, so the key does not change with the offset a station had.
  return run.host + " " + run.port + " " + UtcText(run.startedMs);
}
