#include "history/store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// An empty text is not known: NULL, typed, so that either driver takes it.
QVariant Text(const std::string& text) {
  return text.empty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(QString::fromStdString(text));
}

QVariant Path(const std::string& path) {
  return path.empty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(QString::fromLocal8Bit(path));
}

Expected<Stored> Failed(HistoryDatabase& history, const QSqlError& error) {
  history.Connection().rollback();
  return Unexpected(history.Problem("cannot store the run: " + error.text().toStdString()));
}

}  // namespace

Expected<Stored> StoreRun(HistoryDatabase& history, const HistoryRun& run) {
  QSqlDatabase& db = history.Connection();
  if (!db.transaction()) {
    return Unexpected(history.Problem("cannot store the run: " + db.lastError().text().toStdString()));
  }
  QSqlQuery insert(db);
  insert.prepare(
      "INSERT INTO runs (run_key, started_ms, utc_offset_min, seconds, host, port, device,"
      " program_version, mode, speed, package_path, package_sha256, release, signer, folder,"
      " script, script_sha256, device_id, boot_checksum, keyboard_id, prom_ids, holds, outcome,"
      " verdict, error, error_line, error_text, record_path)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (run_key) DO NOTHING RETURNING id");
  for (const QVariant& value :
       {QVariant(QString::fromStdString(RunKey(run))), QVariant(qint64(run.startedMs)),
        QVariant(run.utcOffsetMinutes), QVariant(run.seconds),
        QVariant(QString::fromStdString(run.host)), QVariant(QString::fromLocal8Bit(run.port)),
        Path(run.device), Text(run.programVersion), Text(run.mode), Text(run.speed),
        Path(run.packagePath), Text(run.packageSha256), Text(run.release), Text(run.signer),
        Path(run.folder), Path(run.script), Text(run.scriptSha256), Text(run.deviceId),
        Text(run.bootChecksum), Text(run.keyboardId), Text(run.promIds), Text(run.holds),
        QVariant(QString::fromStdString(run.outcome)), QVariant(QString::fromStdString(run.verdict)),
        Text(run.error),
        run.errorLine > 0 ? QVariant(run.errorLine) : QVariant(QMetaType::fromType<int>()),
        Text(run.errorText), Path(run.recordPath)}) {
    insert.addBindValue(value);
  }
  if (!insert.exec()) return Failed(history, insert.lastError());
  if (!insert.next()) {  // no id: the run was there already
    insert.finish();
    db.commit();
    return Stored::AlreadyThere;
  }
  const qint64 id = insert.value(0).toLongLong();
  insert.finish();

  QSqlQuery file(db);
  file.prepare("INSERT INTO run_files (run_id, position, path, size, sha256) VALUES (?, ?, ?, ?, ?)");
  for (size_t k = 0; k < run.files.size(); ++k) {
    const HistoryFile& f = run.files[k];
    file.addBindValue(id);
    file.addBindValue(static_cast<int>(k));
    file.addBindValue(QString::fromLocal8Bit(f.path));
    file.addBindValue(qint64(f.size));
    file.addBindValue(QString::fromStdString(f.sha256));
    if (!file.exec()) return Failed(history, file.lastError());
  }
  QSqlQuery component(db);
  component.prepare(
      "INSERT INTO run_components (run_id, position, name, state, reason, version_read,"
      " version_written, seconds) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  for (size_t k = 0; k < run.components.size(); ++k) {
    const HistoryComponent& c = run.components[k];
    component.addBindValue(id);
    component.addBindValue(static_cast<int>(k));
    component.addBindValue(QString::fromStdString(c.name));
    component.addBindValue(QString::fromStdString(c.state));
    component.addBindValue(Text(c.reason));
    component.addBindValue(Text(c.versionRead));
    component.addBindValue(Text(c.versionWritten));
    component.addBindValue(c.seconds);
    if (!component.exec()) return Failed(history, component.lastError());
  }
  if (!db.commit()) return Failed(history, db.lastError());
  return Stored::Added;
}
