#pragma once
// The status log's lines with the time each was added, for "Save log…", and the name a saved
// log is offered under. GUI thread only.

#include <QDateTime>
#include <QString>
#include <QTime>

#include <utility>
#include <vector>

class TimedLog {
 public:
  void Add(QString line, QTime at) { lines_.emplace_back(at, std::move(line)); }
  void Clear() { lines_.clear(); }
  // Every line after its time, "14:03:22.087 Erase Bank0", each ended by a line feed.
  QString Text() const;

 private:
  std::vector<std::pair<QTime, QString>> lines_;
};

// "updater-COM1-2026-12-17T14-03-22.log": the port as the run records name it and the local
// time, with "-" for ":" so that every file system takes it.
QString SuggestedLogName(const QString& port, const QDateTime& at);
