#include "history/database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

#include "history/schema.h"

namespace {

// Each connection a name of its own: Qt SQL keeps connections by name, process-wide.
QString NewConnectionName() {
  static std::atomic<int> next{0};
  return QString("updater-history-%1").arg(next++);
}

std::string Named(const HistoryLocation& location) {
  return "the history database " + location.text;
}

}  // namespace

HistoryDatabase::HistoryDatabase(HistoryLocation location, QSqlDatabase db, QString connectionName)
    : location_(std::move(location)),
      db_(std::move(db)),
      connectionName_(std::move(connectionName)) {}

HistoryDatabase::~HistoryDatabase() {
  db_.close();
  db_ = QSqlDatabase();  // no handle may outlive the connection's removal
  QSqlDatabase::removeDatabase(connectionName_);
}

std::string HistoryDatabase::Problem(const std::string& what) const {
  return Named(location_) + ": " + what;
}

Expected<std::unique_ptr<HistoryDatabase>> HistoryDatabase::Open(const HistoryLocation& location) {
  const bool postgres = location.kind == HistoryLocation::Kind::Postgres;
  const QString driver = postgres ? "QPSQL" : "QSQLITE";
  if (!QSqlDatabase::isDriverAvailable(driver)) {
    return Unexpected(Named(location) + ": Qt's " + driver.toStdString() +
                      " driver is not installed (Debian: " +
                      (postgres ? "libqt6sql6-psql" : "libqt6sql6-sqlite") + ")");
  }
  const QString name = NewConnectionName();
  std::unique_ptr<HistoryDatabase> history;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    if (postgres) {
      // No password is ever given here: libpq then finds it itself in PGPASSWORD, the file
      // PGPASSFILE names or ~/.pgpass.
      if (!location.host.empty()) db.setHostName(QString::fromStdString(location.host));
      if (location.port > 0) db.setPort(location.port);
      if (!location.user.empty()) db.setUserName(QString::fromStdString(location.user));
      if (!location.database.empty()) db.setDatabaseName(QString::fromStdString(location.database));
      // A server that does not answer must not hold a run's end for long.
      db.setConnectOptions("connect_timeout=5");
    } else {
      const QString path = QString::fromLocal8Bit(location.path);
      QDir().mkpath(QFileInfo(path).absolutePath());  // a failure shows when it is opened
      db.setDatabaseName(path);
      // Another program of the station writing its run waits its turn instead of failing.
      db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
    }
    history.reset(new HistoryDatabase(location, db, name));
  }
  QSqlDatabase& db = history->db_;
  if (!db.open()) {
    return Unexpected(Named(location) +
                      " cannot be opened: " + db.lastError().text().toStdString());
  }
  if (!postgres) {
    QSqlQuery pragma(db);
    pragma.exec("PRAGMA foreign_keys = ON");
    // Readers (a question from the terminal) do not stop a station's writes.
    pragma.exec("PRAGMA journal_mode = WAL");
  }
  const Expected<int> migrated = MigrateHistorySchema(db, postgres);
  if (!migrated) return Unexpected(Named(location) + ": " + migrated.error());
  return history;
}
