#include "record/recordoptions.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

std::string DefaultRecordFolder() {
#ifdef Q_OS_WIN
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
  // The XDG base directory rules: a relative $XDG_STATE_HOME is to be ignored.
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.local/state";
#endif
  return QDir::cleanPath(base + "/updater/runs").toLocal8Bit().toStdString();
}

std::string RecordFolder(const RecordOptions& options) {
  if (!options.record) return {};
  return options.recordDir.empty() ? DefaultRecordFolder() : options.recordDir;
}
