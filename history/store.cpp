/*
 * Writes runs into the history database, one transaction per call. StoreRuns opens the transaction
 * and hands each run to an Inserter, which prepares its statements once and reuses them for every
 * run. A run whose run_key is already stored is counted, not written again. Any failed statement
 * rolls the whole transaction back, so none of that call's runs remain. StoreRun is the same path
 * for a single run.
 */
#include "history/store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <map>

namespace {

// An empty text is not known: NULL, typed, so that either driver takes it.
QVariant Text(const std::string& text) {
  // A typed null, so both SQLite and PostgreSQL accept it for a TEXT column.
  return text.empty() ? QVariant(QMetaType::fromType<QString>())
                      : QVariant(QString::fromStdString(text));
}

// Like Text, but non-empty paths are decoded from the local 8-bit encoding.
QVariant Path(const std::string& path) {
  return path.empty() ? QVariant(QMetaType::fromType<QString>())
                      : QVariant(QString::fromLocal8Bit(path));
}

// Rolls back the whole open transaction, so runs inserted earlier in the same batch are lost as
// well.
Unexpected<std::string> Failed(HistoryDatabase& history, const QSqlError& error) {
  history.Connection().rollback();
  return Unexpected(history.Problem("cannot store the run: " + error.text().toStdString()));
}

// The statements of one transaction, each prepared once: a round trip to the server costs more
// than the work. A run's files and its components go in one statement each, of as many rows as
// it has (prepared once per number of rows).
class Inserter {
 public:
  explicit Inserter(HistoryDatabase& history) : history_(history), run_(history.Connection()) {
    // With ON CONFLICT DO NOTHING, RETURNING id yields a row only for a newly inserted run; a
    // duplicate run_key yields none. That empty result is how Insert tells Added from
    // AlreadyThere.
    run_.prepare(
        "INSERT INTO runs (run_key, started_ms, utc_offset_min, seconds, host, port, device,"
        " program_version, mode, speed, package_path, package_sha256, release, signer, folder,"
        " script, script_sha256, device_id, boot_checksum, keyboard_id, prom_ids, holds,"
        " outcome, verdict, error, error_line, error_text, record_path)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?)"
        " ON CONFLICT (run_key) DO NOTHING RETURNING id");
  }

  // The run into the open transaction, unless its key is there already.
  Expected<Stored> Insert(const HistoryRun& run) {
    // Placeholders are bound by position 0 to 27, so this list must follow the column order of the
    // prepared INSERT.
    int k = 0;
    for (const QVariant& value :
         {QVariant(QString::fromStdString(RunKey(run))),
          QVariant(qint64(run.startedMs)),
          QVariant(run.utcOffsetMinutes),
          QVariant(run.seconds),
          QVariant(QString::fromStdString(run.host)),
          QVariant(QString::fromLocal8Bit(run.port)),
          Path(run.device),
          Text(run.programVersion),
          Text(run.mode),
          Text(run.speed),
          Path(run.packagePath),
          Text(run.packageSha256),
          Text(run.release),
          Text(run.signer),
          Path(run.folder),
          Path(run.script),
          Text(run.scriptSha256),
          Text(run.deviceId),
          Text(run.bootChecksum),
          Text(run.keyboardId),
          Text(run.promIds),
          Text(run.holds),
          QVariant(QString::fromStdString(run.outcome)),
          QVariant(QString::fromStdString(run.verdict)),
          Text(run.error),
          run.errorLine > 0 ? QVariant(run.errorLine) : QVariant(QMetaType::fromType<int>()),
          Text(run.errorText),
          Path(run.recordPath)}) {
      run_.bindValue(k++, value);
    }
    if (!run_.exec()) return Failed(history_, run_.lastError());
    // An already stored run returns before its files and components, so they are never duplicated.
    if (!run_.next()) return Stored::AlreadyThere;  // no id: the run was there already
    const qint64 id = run_.value(0).toLongLong();
    // Releases the result so the same connection can run the file and component inserts.
    run_.finish();

    if (!run.files.empty()) {
      // A run with 3 files uses a statement of three row groups: 15 placeholders, bound below with
      // k running from 0 to 14.
      QSqlQuery& files =
          Rows(files_, run.files.size(), "run_files (run_id, position, path, size, sha256)", 5);
      k = 0;
      // The index n becomes position, keeping the order in which the run lists its files and
      // satisfying the (run_id, position) key.
      for (size_t n = 0; n < run.files.size(); ++n) {
        const HistoryFile& f = run.files[n];
        for (const QVariant& value :
             {QVariant(id), QVariant(static_cast<int>(n)), QVariant(QString::fromLocal8Bit(f.path)),
              QVariant(qint64(f.size)), QVariant(QString::fromStdString(f.sha256))}) {
          files.bindValue(k++, value);
        }
      }
      if (!files.exec()) return Failed(history_, files.lastError());
    }
    if (!run.components.empty()) {
      QSqlQuery& components = Rows(components_, run.components.size(),
                                   "run_components (run_id, position, name, state, reason,"
                                   " version_read, version_written, seconds)",
                                   8);
      k = 0;
      for (size_t n = 0; n < run.components.size(); ++n) {
        const HistoryComponent& c = run.components[n];
        for (const QVariant& value :
             {QVariant(id), QVariant(static_cast<int>(n)), QVariant(QString::fromStdString(c.name)),
              QVariant(QString::fromStdString(c.state)), Text(c.reason), Text(c.versionRead),
              Text(c.versionWritten), QVariant(c.seconds)}) {
          components.bindValue(k++, value);
        }
      }
      if (!components.exec()) return Failed(history_, components.lastError());
    }
    return Stored::Added;
  }

 private:
  // "INSERT INTO table (...) VALUES (?, ...), (?, ...)" of `rows` rows, prepared once.
  QSqlQuery& Rows(std::map<size_t, QSqlQuery>& prepared, size_t rows, const char* into,
                  int columns) {
    // Cached by row count: a later run with the same count reuses the prepared statement. std::map
    // keeps the returned references valid as entries are added.
    auto found = prepared.find(rows);
    if (found != prepared.end()) return found->second;
    QStringList row(columns, "?");
    // For rows 2 and columns 5 this gives "(?, ?, ?, ?, ?), (?, ?, ?, ?, ?)".
    QStringList values(static_cast<qsizetype>(rows), "(" + row.join(", ") + ")");
    QSqlQuery& query = prepared.emplace(rows, QSqlQuery(history_.Connection())).first->second;
    query.prepare(QString("INSERT INTO %1 VALUES %2").arg(into, values.join(", ")));
    return query;
  }

  HistoryDatabase& history_;
  QSqlQuery run_;
  std::map<size_t, QSqlQuery> files_;
  std::map<size_t, QSqlQuery> components_;
};

}  // namespace

// A one-run batch: an added count of 1 means Added, otherwise AlreadyThere.
Expected<Stored> StoreRun(HistoryDatabase& history, const HistoryRun& run) {
  const Expected<StoredCount> stored = StoreRuns(history, {run});
  if (!stored) return Unexpected(stored.error());
  return stored->added ? Stored::Added : Stored::AlreadyThere;
}

Expected<StoredCount> StoreRuns(HistoryDatabase& history, const std::vector<HistoryRun>& runs) {
  QSqlDatabase& db = history.Connection();
  if (!db.transaction()) return Failed(history, db.lastError());
  StoredCount count;
  Inserter inserter(history);
  for (const HistoryRun& run : runs) {
    const Expected<Stored> stored = inserter.Insert(run);
    // Failed has already rolled back, so the error is only passed on.
    if (!stored) return Unexpected(stored.error());
    // Each run raises exactly one of the two counts.
    ++(*stored == Stored::Added ? count.added : count.alreadyThere);
  }
  if (!db.commit()) return Failed(history, db.lastError());
  return count;
}
