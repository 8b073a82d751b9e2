/*
 * Builds the JSON the station page shows: each port's live state, the station's port list, a
 * history summary, and the envelope around them. HistoryJson lists the newest runs, then
 * summarizes by day the runs since local midnight and keeps today's row. A failed query sets
 * "problem" and returns whatever was built before it.
 */
#include "cli/pagestate.h"

#include <QDateTime>
#include <QHostInfo>
#include <QJsonArray>

#include <chrono>
#include <cmath>

#include "cmdline/programcommandline.h"
#include "history/query.h"
#include "history/runjson.h"

namespace {

QString Text(const std::string& text) {
  return QString::fromLocal8Bit(text);
}

QString StateWord(const PortStatus& port) {
  // The order decides: a port that is done reads "ended" even if running is still set.
  if (port.done) return "ended";
  if (port.running) return "running";
  if (port.step.starts_with("waiting for")) return "waiting";
  if (port.step == "starting") return "starting";
  return "idle";
}

QJsonValue Rounded(double seconds) {
  // Rounded to tenths: 12.345 becomes 123.45, rounds to 123, and gives 12.3.
  return std::round(seconds * 10) / 10;
}

// The fields of a stored run the page shows; the files, paths and digests stay in the history.
QJsonObject RunOnPage(const HistoryRun& run) {
  const QJsonObject whole = RunJson(run);
  QJsonObject shown;
  for (const char* key : {"started", "station", "port", "device_id", "release", "outcome",
                          "verdict", "seconds", "error", "components_summary"}) {
    shown[key] = whole[key];
  }
  QJsonArray components;
  // Only each component's name and state; the page does not get the rest of a stored component.
  for (const HistoryComponent& component : run.components) {
    components.append(
        QJsonObject{{"component", Text(component.name)}, {"state", Text(component.state)}});
  }
  shown["components"] = components;
  return shown;
}

QJsonObject TodayOnPage(const SummaryRow& row) {
  QJsonArray errors;
  for (const auto& [error, count] : row.topErrors) {
    errors.append(QJsonObject{{"error", Text(error)}, {"count", count}});
  }
  return {{"day", Text(row.key)},
          {"runs", row.runs},
          {"completed", row.completed},
          {"failed", row.failed},
          {"median_seconds", Rounded(row.medianSeconds)},
          {"top_errors", errors}};
}

}  // namespace

QJsonObject PortJson(const PortStatus& port, PortStatus::Clock::time_point now) {
  QJsonObject json{{"port", Text(port.label)},
                   {"state", StateWord(port)},
                   {"step", Text(port.step)},
                   {"operation", port.operation},
                   {"script", port.script},
                   {"completed", port.tally.completed},
                   {"identified", port.tally.identified},
                   {"failed", port.tally.failed},
                   {"device_id", Text(port.deviceId)},
                   {"outcome", Text(port.outcome)},
                   {"verdict", Text(port.verdict)},
                   {"components", Text(port.components)},
                   {"error", Text(port.error)},
                   {"seconds", Rounded(port.seconds)}};
  if (port.running && port.runStart) {
    // Only while a run is under way and has a start time: a run started 3.26 s ago shows 3.3.
    json["elapsed"] = Rounded(std::chrono::duration<double>(now - *port.runStart).count());
  }
  return json;
}

QJsonObject StationJson(const std::vector<PortStatus>& ports, bool loop,
                        PortStatus::Clock::time_point now) {
  QJsonArray entries;
  for (const PortStatus& port : ports) entries.append(PortJson(port, now));
  return {{"loop", loop}, {"ports", entries}};
}

QJsonObject HistoryJson(HistoryDatabase& history, int64_t nowMs, int runs) {
  QJsonObject json{{"database", Text(history.Location().text)}};
  HistoryFilter newest;
  newest.limit = runs;
  const auto found = QueryRuns(history, newest);
  if (!found) {
    json["problem"] = Text(found.error());
    // A failed run query leaves only the database name and the problem, with neither runs nor
    // today.
    return json;
  }
  QJsonArray list;
  for (const HistoryRun& run : *found) list.append(RunOnPage(run));
  json["runs"] = list;

  const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
  HistoryFilter today;
  // Local midnight of the date nowMs falls on, so "today" follows the station's time zone.
  today.sinceMs = now.date().startOfDay().toMSecsSinceEpoch();
  const auto summary = Summarize(history, today, SummaryBy::Day);
  if (!summary) {
    // The runs already listed stay beside the problem.
    json["problem"] = Text(summary.error());
    return json;
  }
  // This row, carrying today's key, is what the page gets when the summary has no row for today.
  SummaryRow row;
  row.key = now.date().toString(Qt::ISODate).toStdString();
  for (const SummaryRow& day : *summary) {
    // A day row is kept only when its key equals the ISO date text built above.
    if (day.key == row.key) row = day;
  }
  json["today"] = TodayOnPage(row);
  return json;
}

QJsonObject PageState(const QJsonValue& station, const QJsonObject& history) {
  // "time" is read from the clock here, apart from the nowMs that HistoryJson was given.
  return {{"version", ProjectVersion()},
          {"host", QHostInfo::localHostName()},
          {"time", QDateTime::currentDateTime().toString(Qt::ISODate)},
          {"station", station},
          {"history", history}};
}
