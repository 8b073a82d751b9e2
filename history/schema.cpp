#include "history/schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>
#include <vector>

namespace {

// Where the two databases differ, a word each: the key a table's rows are numbered by.
QString Dialect(QString sql, bool postgres) {
  return sql.replace("%ID%", postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY");
}

// Version 0 to 1: the runs, their files and components. Times are milliseconds since 1970 UTC,
// with the station's offset beside them, so that ranges and order are plain comparisons.
const std::vector<const char*> kToVersion1 = {
    "CREATE TABLE runs ("
    " id %ID%,"
    " run_key TEXT NOT NULL UNIQUE,"
    " started_ms BIGINT NOT NULL,"
    " utc_offset_min INTEGER NOT NULL,"
    " seconds DOUBLE PRECISION NOT NULL,"
    " host TEXT NOT NULL,"
    " port TEXT NOT NULL,"
    " device TEXT,"
    " program_version TEXT,"
    " mode TEXT,"
    " speed TEXT,"
    " package_path TEXT,"
    " package_sha256 TEXT,"
    " release TEXT,"
    " signer TEXT,"
    " folder TEXT,"
    " script TEXT,"
    " script_sha256 TEXT,"
    " device_id TEXT,"
    " boot_checksum TEXT,"
    " keyboard_id TEXT,"
    " prom_ids TEXT,"
    " holds TEXT,"
    " outcome TEXT NOT NULL,"
    " verdict TEXT NOT NULL,"
    " error TEXT,"
    " error_line INTEGER,"
    " error_text TEXT,"
    " record_path TEXT)",
    "CREATE TABLE run_files ("
    " run_id BIGINT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " path TEXT NOT NULL,"
    " size BIGINT NOT NULL,"
    " sha256 TEXT NOT NULL,"
    " PRIMARY KEY (run_id, position))",
    "CREATE TABLE run_components ("
    " run_id BIGINT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " state TEXT NOT NULL,"
    " reason TEXT,"
    " version_read TEXT,"
    " version_written TEXT,"
    " seconds DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (run_id, position))",
    "CREATE INDEX runs_device ON runs (device_id, started_ms)",
    "CREATE INDEX runs_release ON runs (release, started_ms)",
    "CREATE INDEX runs_started ON runs (started_ms)",
    "CREATE INDEX runs_host ON runs (host, started_ms)",
    "CREATE INDEX runs_outcome ON runs (outcome, started_ms)",
    "CREATE INDEX runs_port ON runs (port, started_ms)",
    "CREATE INDEX run_files_sha256 ON run_files (sha256)",
};

// steps[n] takes a database of version n to n + 1. A new version appends its step here and
// raises kHistorySchemaVersion.
const std::vector<std::vector<const char*>>& Steps() {
  static const std::vector<std::vector<const char*>> steps = {kToVersion1};
  return steps;
}

std::string Why(const QSqlError& error) {
  return error.text().toStdString();
}

// The version a database's schema_version holds (0 when it holds none); nothing when it cannot
// be read, as in a database without the table. The statement is finished: one left open holds
// SQLite's read snapshot, and a write lock asked for after it would fail at once, without
// waiting, whenever another program wrote since that snapshot.
std::optional<int> StoredVersion(QSqlQuery& query) {
  if (!query.exec("SELECT MAX(version) FROM schema_version")) return std::nullopt;
  const int version = query.next() && !query.value(0).isNull() ? query.value(0).toInt() : 0;
  query.finish();
  return version;
}

std::string Newer(int version) {
  return "its schema is version " + std::to_string(version) + ", newer than this program's " +
         std::to_string(kHistorySchemaVersion) + ": use a newer Updater with it";
}

}  // namespace

Expected<int> MigrateHistorySchema(QSqlDatabase& db, bool postgres) {
  static_assert(kHistorySchemaVersion >= 1);
  QSqlQuery query(db);
  // A history already of this version, the usual case, costs one question and no lock.
  const std::optional<int> seen = StoredVersion(query);
  if (seen && *seen > kHistorySchemaVersion) return Unexpected(Newer(*seen));
  if (seen && *seen == kHistorySchemaVersion) return *seen;

  // Two programs may open a new history at once (a station's ports): the first to take the lock
  // makes or updates the schema, the other then finds it done. One version a transaction.
  for (;;) {
    QSqlQuery step(db);
    const bool begun = postgres ? db.transaction() &&
                                      step.exec("SELECT pg_advisory_xact_lock(7413291)")
                                : step.exec("BEGIN IMMEDIATE");
    if (!begun) {
      return Unexpected("cannot begin its schema's update: " +
                        Why(step.lastError().isValid() ? step.lastError() : db.lastError()));
    }
    // Looked for before it is made: PostgreSQL's notice of a table already there would reach
    // the program's standard error, and a failed question would end its transaction.
    const bool made = step.exec(postgres ? "SELECT to_regclass('schema_version') IS NOT NULL"
                                         : "SELECT COUNT(*) FROM sqlite_master"
                                           " WHERE type = 'table' AND name = 'schema_version'") &&
                      step.next() && step.value(0).toBool();
    step.finish();
    if (!made &&
        !step.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)")) {
      const std::string why = Why(step.lastError());
      db.rollback();
      return Unexpected("cannot create its schema: " + why);
    }
    const std::optional<int> now = StoredVersion(step);
    if (!now) {
      const std::string why = Why(step.lastError());
      db.rollback();
      return Unexpected("cannot read its schema version: " + why);
    }
    if (*now >= kHistorySchemaVersion) {
      db.commit();
      if (*now > kHistorySchemaVersion) return Unexpected(Newer(*now));
      return seen.value_or(0);
    }
    for (const char* statement : Steps()[static_cast<size_t>(*now)]) {
      if (!step.exec(Dialect(statement, postgres))) {
        const std::string why = Why(step.lastError());
        db.rollback();
        return Unexpected("cannot take its schema to version " + std::to_string(*now + 1) +
                          ": " + why);
      }
    }
    step.exec("DELETE FROM schema_version");
    step.prepare("INSERT INTO schema_version (version) VALUES (?)");
    step.addBindValue(*now + 1);
    if (!step.exec() || !db.commit()) {
      const std::string why = Why(step.lastError().isValid() ? step.lastError() : db.lastError());
      db.rollback();
      return Unexpected("cannot record its schema version: " + why);
    }
  }
}
