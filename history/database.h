#pragma once
// A connection to the run history, SQLite or PostgreSQL, with its schema brought to this
// program's version when it is opened. A connection belongs to the thread that opened it: use
// and destroy it there (Qt SQL's rule).

#include <QSqlDatabase>

#include <memory>
#include <string>

#include "cmdline/expected.h"
#include "history/location.h"

class HistoryDatabase {
 public:
  // Connects, creates the schema in an empty database and migrates an older one. A database of
  // a newer schema than this program knows is refused, as is one that cannot be reached (the
  // message says which database and why).
  static Expected<std::unique_ptr<HistoryDatabase>> Open(const HistoryLocation& location);
  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  QSqlDatabase& Connection() { return db_; }
  bool Postgres() const { return location_.kind == HistoryLocation::Kind::Postgres; }
  const HistoryLocation& Location() const { return location_; }
  // "the history database DB: " in front of a message.
  std::string Problem(const std::string& what) const;

 private:
  HistoryDatabase(HistoryLocation location, QSqlDatabase db, QString connectionName);

  HistoryLocation location_;
  QSqlDatabase db_;
  QString connectionName_;
};
