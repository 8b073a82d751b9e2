/*
 * Defines the run-record command-line options and turns them into RecordOptions. AddRecordOptions
 * must be called on the parser before it parses, and ReadRecordOptions after. RecordFolder then
 * says where records go, falling back to DefaultRecordFolder when no folder was named.
 */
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
  // An unset or empty variable falls back to the same folder as a relative one.
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.local/state";
#endif
  // cleanPath removes doubled and trailing slashes, so a base of "/srv/state/" gives
  // "/srv/state/updater/runs"; toLocal8Bit gives the path in the local 8-bit encoding.
  return QDir::cleanPath(base + "/updater/runs").toLocal8Bit().toStdString();
}

std::string RecordFolder(const RecordOptions& options) {
  // An empty result means that no record is written. ReadRecordOptions refuses a --record-dir
  // given together with --no-record, so no named folder is silently dropped here.
  if (!options.record) return {};
  return options.recordDir.empty() ? DefaultRecordFolder() : options.recordDir;
}

void AddRecordOptions(QCommandLineParser& parser) {
  parser.addOption(
      QCommandLineOption("record-dir",
                         "Write the record of each run into DIR instead of the user's log folder "
                         "($XDG_STATE_HOME/updater/runs, by default ~/.local/state/updater/runs).",
                         "DIR"));
  parser.addOption(QCommandLineOption("no-record", "Write no run record."));
  parser.addOption(QCommandLineOption(
      "trace",
      "Write every byte sent and received, with its time, and the port's events into FILE.",
      "FILE"));
}

Expected<RecordOptions> ReadRecordOptions(const QCommandLineParser& parser) {
  RecordOptions options;
  options.record = !parser.isSet("no-record");
  // An option that was not given reads as an empty string, so the checks below use isSet to tell
  // "not given" from "given empty".
  options.recordDir = parser.value("record-dir").toLocal8Bit().toStdString();
  options.traceFile = parser.value("trace").toLocal8Bit().toStdString();
  if (!options.record && parser.isSet("record-dir")) {
    return Unexpected{"--record-dir and --no-record exclude each other"};
  }
  if (parser.isSet("record-dir") && options.recordDir.empty()) {
    return Unexpected{"--record-dir needs a folder"};
  }
  if (parser.isSet("trace") && options.traceFile.empty()) return Unexpected{"--trace needs a file"};
  return options;
}
