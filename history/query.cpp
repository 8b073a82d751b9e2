/*
 * Reads runs back from the history database and summarizes them by day, station, release or port.
 * A HistoryFilter becomes one WHERE clause with bound values, which the run query and the
 * summary's three queries all share. QueryRuns reads the run rows newest first, then attaches
 * their files and components in a second pass keyed by run id. Summarize leaves the counting, the
 * medians and the error tallies to the database, then merges the three results by the text of the
 * group key.
 */
#include "history/query.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <map>

namespace {

// RunOf reads these columns by position from 1 on (0 is the id), so a column added or moved here
// must be matched there.
constexpr const char* kRunColumns =
    "id, started_ms, utc_offset_min, seconds, host, port, device, program_version, mode, speed,"
    " package_path, package_sha256, release, signer, folder, script, script_sha256, device_id,"
    " boot_checksum, keyboard_id, prom_ids, holds, outcome, verdict, error, error_line,"
    " error_text, record_path";

// The WHERE clause of a filter and its values in order.
struct Where {
  QString sql;
  QVariantList values;
};

// An empty text field or an absent bound filters nothing, and the start bounds form a half-open
// range: since is inclusive, until is exclusive. Terms and values are appended in the same order,
// which the positional "?" binding relies on.
Where WhereOf(const HistoryFilter& filter) {
  Where where;
  QStringList terms;
  auto text = [&](const char* column, const std::string& value) {
    if (value.empty()) return;
    terms << QString("%1 = ?").arg(column);
    where.values << QString::fromStdString(value);
  };
  text("device_id", filter.deviceId);
  text("release", filter.release);
  text("outcome", filter.outcome);
  text("host", filter.host);
  text("port", filter.port);
  if (filter.sinceMs) {
    terms << "started_ms >= ?";
    where.values << qint64(*filter.sinceMs);
  }
  if (filter.untilMs) {
    terms << "started_ms < ?";
    where.values << qint64(*filter.untilMs);
  }
  if (!terms.isEmpty()) where.sql = " WHERE " + terms.join(" AND ");
  return where;
}

std::string Text(const QVariant& value) {
  // NULL reads as "", the same empty string a run holds for a field that is not known.
  return value.isNull() ? std::string() : value.toString().toStdString();
}

std::string Path(const QVariant& value) {
  // Paths come back converted to the local 8-bit encoding instead of UTF-8.
  return value.isNull() ? std::string() : value.toString().toLocal8Bit().toStdString();
}

HistoryRun RunOf(const QSqlQuery& row) {
  HistoryRun run;
  int k = 1;
  run.startedMs = row.value(k++).toLongLong();
  run.utcOffsetMinutes = row.value(k++).toInt();
  run.seconds = row.value(k++).toDouble();
  run.host = Text(row.value(k++));
  run.port = Path(row.value(k++));
  run.device = Path(row.value(k++));
  run.programVersion = Text(row.value(k++));
  run.mode = Text(row.value(k++));
  run.speed = Text(row.value(k++));
  run.packagePath = Path(row.value(k++));
  run.packageSha256 = Text(row.value(k++));
  run.release = Text(row.value(k++));
  run.signer = Text(row.value(k++));
  run.folder = Path(row.value(k++));
  run.script = Path(row.value(k++));
  run.scriptSha256 = Text(row.value(k++));
  run.deviceId = Text(row.value(k++));
  run.bootChecksum = Text(row.value(k++));
  run.keyboardId = Text(row.value(k++));
  run.promIds = Text(row.value(k++));
  run.holds = Text(row.value(k++));
  run.outcome = Text(row.value(k++));
  run.verdict = Text(row.value(k++));
  run.error = Text(row.value(k++));
  // A NULL line reads as 0, the value a run uses for no line.
  run.errorLine = row.value(k).isNull() ? 0 : row.value(k).toInt();
  ++k;
  run.errorText = Text(row.value(k++));
  run.recordPath = Path(row.value(k++));
  return run;
}

Unexpected<std::string> Refused(HistoryDatabase& history, const QSqlQuery& query) {
  return Unexpected(history.Problem("cannot answer: " + query.lastError().text().toStdString()));
}

// The files and components of the runs numbered `ids`, into `runs` (same order).
std::optional<Unexpected<std::string>> AddDetails(HistoryDatabase& history,
                                                  const std::vector<qint64>& ids,
                                                  std::vector<HistoryRun>& runs) {
  std::map<qint64, size_t> index;
  // Maps each run id to its place in `runs`, so detail rows, which come back grouped by id, land
  // on the right run.
  for (size_t k = 0; k < ids.size(); ++k) index[ids[k]] = k;
  // With 500 ids per statement, 1,200 runs take three pairs of detail queries.
  constexpr size_t kChunk = 500;  // the numbers are written into the statement, a few at a time
  for (size_t from = 0; from < ids.size(); from += kChunk) {
    QStringList list;
    for (size_t k = from; k < std::min(ids.size(), from + kChunk); ++k)
      list << QString::number(ids[k]);
    // Ordered by position, so files keep their load order and components their script order.
    const QString in = " WHERE run_id IN (" + list.join(',') + ") ORDER BY run_id, position";
    QSqlQuery files(history.Connection());
    files.setForwardOnly(true);
    if (!files.exec("SELECT run_id, path, size, sha256 FROM run_files" + in)) {
      return Refused(history, files);
    }
    while (files.next()) {
      runs[index[files.value(0).toLongLong()]].files.push_back(
          {Path(files.value(1)), files.value(2).toLongLong(), Text(files.value(3))});
    }
    QSqlQuery components(history.Connection());
    components.setForwardOnly(true);
    if (!components.exec("SELECT run_id, name, state, reason, version_read, version_written,"
                         " seconds FROM run_components" +
                         in)) {
      return Refused(history, components);
    }
    while (components.next()) {
      runs[index[components.value(0).toLongLong()]].components.push_back(
          {Text(components.value(1)), Text(components.value(2)), Text(components.value(3)),
           Text(components.value(4)), Text(components.value(5)), components.value(6).toDouble()});
    }
  }
  return std::nullopt;
}

}  // namespace

Expected<std::vector<HistoryRun>> QueryRuns(HistoryDatabase& history, const HistoryFilter& filter) {
  const Where where = WhereOf(filter);
  QString sql = QString("SELECT %1 FROM runs").arg(kRunColumns) + where.sql +
                " ORDER BY started_ms DESC, id DESC";
  // A limit of 0 or less returns every matching run.
  if (filter.limit > 0) sql += QString(" LIMIT %1").arg(filter.limit);
  QSqlQuery query(history.Connection());
  query.setForwardOnly(true);
  query.prepare(sql);
  for (const QVariant& value : where.values) query.addBindValue(value);
  if (!query.exec()) return Refused(history, query);
  std::vector<HistoryRun> runs;
  std::vector<qint64> ids;
  while (query.next()) {
    ids.push_back(query.value(0).toLongLong());
    runs.push_back(RunOf(query));
  }
  // An error in either detail query discards the runs read so far.
  if (auto problem = AddDetails(history, ids, runs)) return *problem;
  return runs;
}

Expected<SummaryBy> ParseSummaryBy(const std::string& text) {
  for (SummaryBy by : {SummaryBy::Day, SummaryBy::Station, SummaryBy::Release, SummaryBy::Port}) {
    if (text == SummaryByName(by)) return by;
  }
  return Unexpected("a summary is by day, station, release or port, not \"" + text + "\"");
}

std::string SummaryByName(SummaryBy by) {
  switch (by) {
    case SummaryBy::Day: return "day";
    case SummaryBy::Station: return "station";
    case SummaryBy::Release: return "release";
    case SummaryBy::Port: return "port";
  }
  return "?";
}

Expected<std::vector<SummaryRow>> Summarize(HistoryDatabase& history, const HistoryFilter& filter,
                                            SummaryBy by) {
  // The counting, the medians and the errors' counts are the database's work, done where the
  // runs are: only a few rows a group come back, however many runs there are.
  const Where where = WhereOf(filter);
  QString source =
      "(SELECT started_ms, utc_offset_min, host, release, port, outcome, verdict,"
      " seconds, error FROM runs" +
      where.sql;
  // With a limit, the summary covers only the newest `limit` matching runs, not all of them.
  if (filter.limit > 0) source += QString(" ORDER BY started_ms DESC LIMIT %1").arg(filter.limit);
  source += ") r";
  // The station's day, counted from 1970 in its own time.
  const QString key = by == SummaryBy::Day
                          ? "((r.started_ms + r.utc_offset_min * 60000) / 86400000)"
                      : by == SummaryBy::Station ? "r.host"
                      : by == SummaryBy::Release ? "r.release"
                                                 : "r.port";
  auto run = [&](const QString& sql, QSqlQuery& query) {
    query.setForwardOnly(true);
    query.prepare(sql);
    // Each of the three queries embeds `source` once, so the filter's values are bound again for
    // each query.
    for (const QVariant& value : where.values) query.addBindValue(value);
    return query.exec();
  };
  auto keyText = [&](const QVariant& value) {
    constexpr int64_t kJulianDayOf1970 = 2440588;
    // An empty key stays "", so runs with NULL in the key column form one group.
    if (value.isNull()) return std::string();
    if (by != SummaryBy::Day) return Path(value);
    // Day 0 plus the Julian day of 1970-01-01 gives the date. For example, a start of 86,400,000
    // ms (1970-01-02 00:00 UTC) with an offset of -60 minutes is 82,800,000 local ms, which is day
    // 0 and is shown as 1970-01-01.
    return QDate::fromJulianDay(kJulianDayOf1970 + value.toLongLong())
        .toString(Qt::ISODate)
        .toStdString();
  };

  std::map<std::string, SummaryRow> groups;
  QSqlQuery counts(history.Connection());
  if (!run(QString("SELECT %1, COUNT(*), SUM(CASE WHEN r.outcome = 'completed' THEN 1 ELSE 0 END),"
                   " SUM(CASE WHEN r.verdict = 'failed' THEN 1 ELSE 0 END) FROM %2 GROUP BY %1")
               .arg(key, source),
           counts)) {
    return Refused(history, counts);
  }
  while (counts.next()) {
    // Groups are keyed by the key's text, so the counts, medians and errors, each read by its own
    // query, meet on the same row.
    SummaryRow& row = groups[keyText(counts.value(0))];
    row.key = keyText(counts.value(0));
    row.runs = counts.value(1).toInt();
    row.completed = counts.value(2).toInt();
    row.failed = counts.value(3).toInt();
  }
  // The middle run of each group, or the two middle ones of an even number.
  QSqlQuery medians(history.Connection());
  // With n runs in a group, the runs at places (n+1)/2 and (n+2)/2, in integer division, are
  // averaged: n = 5 picks place 3 alone, and n = 4 picks places 2 and 3.
  if (!run(QString("SELECT m.k, AVG(m.seconds) FROM (SELECT %1 AS k, r.seconds AS seconds,"
                   " ROW_NUMBER() OVER (PARTITION BY %1 ORDER BY r.seconds) AS place,"
                   " COUNT(*) OVER (PARTITION BY %1) AS runs FROM %2) m"
                   " WHERE m.place IN ((m.runs + 1) / 2, (m.runs + 2) / 2) GROUP BY m.k")
               .arg(key, source),
           medians)) {
    return Refused(history, medians);
  }
  while (medians.next())
    groups[keyText(medians.value(0))].medianSeconds = medians.value(1).toDouble();
  QSqlQuery errors(history.Connection());
  if (!run(QString("SELECT %1, r.error, COUNT(*) FROM %2 WHERE r.error IS NOT NULL"
                   " GROUP BY %1, r.error")
               .arg(key, source),
           errors)) {
    return Refused(history, errors);
  }
  std::map<std::string, std::map<std::string, int>> errorCounts;
  while (errors.next()) {
    // The query leaves out runs without an error, so a group with none gets no top errors.
    errorCounts[keyText(errors.value(0))][Text(errors.value(1))] = errors.value(2).toInt();
  }

  std::vector<SummaryRow> rows;
  for (auto& [name, row] : groups) {
    const auto& counted = errorCounts[name];
    std::vector<std::pair<std::string, int>> top(counted.begin(), counted.end());
    // errorCounts is a map sorted by error text, so the stable sort leaves equal counts in
    // alphabetical order before the three largest are kept.
    std::stable_sort(top.begin(), top.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (top.size() > 3) top.resize(3);
    row.topErrors = std::move(top);
    rows.push_back(std::move(row));
  }
  // Groups come out of the map in ascending key order. ISO dates sort as text in date order, so
  // reversing puts the newest day first, while other keys stay ascending.
  if (by == SummaryBy::Day) std::reverse(rows.begin(), rows.end());  // ISO days sort as text
  return rows;
}
