/*
 * Turns history runs and summary groups into text: aligned tables for a terminal and indented JSON
 * for programs. The run and summary tables each build rows of cells under a heading row and pass
 * them, with per-column caps, to Table, which sizes every column to its widest capped cell and
 * then cuts each finished line to the terminal width. Empty fields show as "-" in tables, while
 * the JSON side uses RunJson for each run and null for an empty group key.
 */
#include "history/historyformat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "history/runjson.h"

namespace {

// A table of cells; `limits` caps each column's width (0: none).
using Row = std::vector<QString>;

// Keeps at most `width` characters by putting "…" in the last place: "station-north-line" with
// width 16 becomes its first 15 characters and "…". A width of 0 or less leaves the text whole.
QString Cut(const QString& text, int width) {
  if (width <= 0 || text.size() <= width) return text;
  return text.left(std::max(0, width - 1)) + QString::fromUtf8("…");
}

// No row may have more cells than `limits`, since the widths are sized from it. Every cell but the
// last is padded to its column's width plus two spaces, and the last is not padded, so lines carry
// no trailing blanks. A `width` of 0 or less keeps lines whole.
std::string Table(const std::vector<Row>& rows, const std::vector<int>& limits, int width) {
  std::vector<int> widths(limits.size(), 0);
  for (const Row& row : rows) {
    for (size_t k = 0; k < row.size(); ++k) {
      const int cell = static_cast<int>(row[k].size());
      // The heading row counts too, so a column is never narrower than its heading unless its cap
      // is lower.
      widths[k] = std::max(widths[k], limits[k] > 0 ? std::min(cell, limits[k]) : cell);
    }
  }
  std::string text;
  for (const Row& row : rows) {
    QString line;
    for (size_t k = 0; k < row.size(); ++k) {
      const QString cell = Cut(row[k], widths[k]);
      line += k + 1 < row.size() ? cell.leftJustified(widths[k] + 2) : cell;
    }
    text += Cut(line, width).toStdString() + "\n";
  }
  return text;
}

QString Cell(const std::string& text) {
  return text.empty() ? QString("-") : QString::fromStdString(text);
}

QString Duration(double seconds) {
  return QString::number(seconds, 'f', 1) + " s";
}

QString StartCell(const HistoryRun& run) {
  // Shown at the station's own offset, so runs from stations in different zones show their local
  // clock.
  return QDateTime::fromMSecsSinceEpoch(run.startedMs, QTimeZone(run.utcOffsetMinutes * 60))
      .toString("yyyy-MM-dd HH:mm:ss");
}

QString KeyHeading(SummaryBy by) {
  switch (by) {
    case SummaryBy::Day: return "Day";
    case SummaryBy::Station: return "Station";
    case SummaryBy::Release: return "Release";
    case SummaryBy::Port: return "Port";
  }
  return "?";
}

double Rounded(double seconds) {
  // Rounds to milliseconds: 12.34567 s becomes 12.346.
  return std::round(seconds * 1000) / 1000;
}

}  // namespace

std::string RunsTable(const std::vector<HistoryRun>& runs, int width) {
  if (runs.empty()) return "no run\n";
  std::vector<Row> rows = {
      {"Started", "Station", "Port", "Device ID", "Release", "Outcome", "Duration", "Error"}};
  for (const HistoryRun& run : runs) {
    QString error = Cell(run.error);
    if (run.errorLine > 0) error += QString(" (line %1)").arg(run.errorLine);
    rows.push_back({StartCell(run), Cell(run.host), Cell(run.port), Cell(run.deviceId),
                    Cell(run.release), Cell(run.outcome), Duration(run.seconds), error});
  }
  // Station and release are capped at 16 characters and port at 14; the other columns take their
  // longest cell.
  return Table(rows, {0, 16, 14, 0, 16, 0, 0, 0}, width);
}

std::string RunsJson(const std::vector<HistoryRun>& runs) {
  QJsonArray array;
  for (const HistoryRun& run : runs) array.append(RunJson(run));
  return QJsonDocument(QJsonObject{{"runs", array}}).toJson(QJsonDocument::Indented).toStdString();
}

std::string SummaryTable(const std::vector<SummaryRow>& rows, SummaryBy by, int width) {
  if (rows.empty()) return "no run\n";
  std::vector<Row> table = {
      {KeyHeading(by), "Runs", "Completed", "Failed", "Median", "Most frequent errors"}};
  for (const SummaryRow& row : rows) {
    QStringList errors;
    for (const auto& [error, count] : row.topErrors) {
      errors << QString("%1 (%2)").arg(QString::fromStdString(error)).arg(count);
    }
    table.push_back({Cell(row.key), QString::number(row.runs), QString::number(row.completed),
                     QString::number(row.failed), Duration(row.medianSeconds),
                     errors.isEmpty() ? QString("-") : errors.join("; ")});
  }
  return Table(table, {24, 0, 0, 0, 0, 0}, width);
}

std::string SummaryJson(const std::vector<SummaryRow>& rows, SummaryBy by) {
  const QString key = QString::fromStdString(SummaryByName(by));
  QJsonArray groups;
  for (const SummaryRow& row : rows) {
    QJsonArray errors;
    for (const auto& [error, count] : row.topErrors) {
      errors.append(QJsonObject{{"error", QString::fromStdString(error)}, {"count", count}});
    }
    // A group with no key, such as runs with no release, gets null rather than "", in step with
    // the NULL the database keeps for an empty field.
    groups.append(QJsonObject{{key, row.key.empty() ? QJsonValue(QJsonValue::Null)
                                                    : QJsonValue(QString::fromStdString(row.key))},
                              {"runs", row.runs},
                              {"completed", row.completed},
                              {"failed", row.failed},
                              {"median_seconds", Rounded(row.medianSeconds)},
                              {"top_errors", errors}});
  }
  return QJsonDocument(QJsonObject{{"by", key}, {"groups", groups}})
      .toJson(QJsonDocument::Indented)
      .toStdString();
}
