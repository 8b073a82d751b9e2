/*
 * Turns a time bound into milliseconds since 1970 UTC by trying three forms in turn: a count and
 * unit back from nowMs, a bare date taken as local midnight, and any text with a 'T' read as an
 * ISO date-time. Text that matches no form yields an Unexpected naming the accepted forms, and so
 * does a form whose date or time is invalid.
 */
#include "history/timebound.h"

#include <QDateTime>
#include <QRegularExpression>

Expected<int64_t> ParseTimeBound(const std::string& text, int64_t nowMs) {
  const QString given = QString::fromStdString(text).trimmed();
  static const QRegularExpression back(R"(^(\d{1,6})\s*([smhdw])$)");
  if (const QRegularExpressionMatch m = back.match(given); m.hasMatch()) {
    const int64_t count = m.captured(1).toLongLong();
    const char unit = m.captured(2).at(0).toLatin1();
    const int64_t seconds = unit == 's'   ? 1
                            : unit == 'm' ? 60
                            : unit == 'h' ? 3600
                            : unit == 'd' ? 86400
                                          : 7 * 86400;
    // For example "2d" gives nowMs - 2 * 86400 * 1000, that is nowMs - 172800000.
    return nowMs - count * seconds * 1000;
  }
  static const QRegularExpression date(R"(^\d{4}-\d{2}-\d{2}$)");
  if (date.match(given).hasMatch()) {
    const QDate day = QDate::fromString(given, Qt::ISODate);
    if (day.isValid()) return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
  } else if (given.contains('T')) {
    const QDateTime at = QDateTime::fromString(given, Qt::ISODateWithMs);
    if (at.isValid()) return at.toMSecsSinceEpoch();
  }
  return Unexpected("\"" + text +
                    "\" is neither a date (2026-12-15, 2026-12-15T14:00) nor a time back from "
                    "now (30m, 8h, 2d, 1w)");
}
