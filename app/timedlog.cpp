/*
 * Formats the timed status log for saving and builds the name a saved log is offered under.
 */
#include "app/timedlog.h"

QString TimedLog::Text() const {
  QString text;
  for (const auto& [at, line] : lines_) text += at.toString("HH:mm:ss.zzz") + ' ' + line + '\n';
  return text;
}

QString SuggestedLogName(const QString& port, const QDateTime& at) {
  return "updater-" + port + '-' + at.toString("yyyy-MM-ddTHH-mm-ss") + ".log";
}
