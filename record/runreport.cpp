/*
 * Builds the JSON report of one run from RunFacts, turning empty or unset values into null and
 * rounding durations to the millisecond. Reading each data file's digest waits on its future, so
 * RunReport blocks until the writer thread has hashed every file the run loaded. SaveReport
 * serialises the object as indented JSON and writes it whole, through WriteWholeFile off Windows
 * and through QSaveFile on Windows.
 */
#include "record/runreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

#include "record/recordtext.h"
#include "record/runverdict.h"
#ifndef _WIN32
#include "record/wholefile.h"
#endif

namespace {

// An empty string becomes null, so "not known" reads as null rather than as "".
QJsonValue TextOrNull(const std::string& text) {
  return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

// Only a disengaged optional is null here; an engaged empty string stays "", unlike in the
// overload above.
QJsonValue TextOrNull(const std::optional<std::string>& text) {
  return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue(QJsonValue::Null);
}

// Seconds to the millisecond: the report holds what was measured, not float noise.
double Rounded(double seconds) {
  // For example 12.34567 s becomes 12346 / 1000, that is 12.346.
  return std::round(seconds * 1000) / 1000;
}

QString Path(const std::string& path) {
  // Paths are kept in the local 8-bit encoding, as the observer builds them.
  return QString::fromLocal8Bit(path);
}

QJsonArray Files(const RunFacts& facts) {
  QJsonArray files;
  for (const LoadedFile& file : facts.files) {
    // Blocks until the writer thread has set this file's digest.
    const FileDigest& digest = file.digest.get();
    if (!digest.read) continue;  // the run could not load it either, and ended with that error
    files.append(QJsonObject{{"path", Path(file.path)},
                             {"size", static_cast<qint64>(digest.size)},
                             {"sha256", QString::fromStdString(digest.sha256)}});
  }
  return files;
}

// The update package played, as the run record names it; null for a folder.
QJsonValue Package(const RunFacts& facts) {
  if (!facts.update) return QJsonValue::Null;
  const HeldUpdate& update = *facts.update;
  return QJsonObject{{"path", Path(update.origin)},
                     {"sha256", QString::fromStdString(update.sha256)},
                     {"release", QString::fromStdString(update.release)},
                     {"signer", QString::fromStdString(update.signer)},
                     {"manifest_sha256", QString::fromStdString(update.manifestSha256)}};
}

QString Word(std::string_view word) {
  // The size is passed explicitly because a string_view need not end in a null character.
  return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}

QJsonArray Components(const RunFacts& facts) {
  QJsonArray components;
  for (const ComponentFacts& c : facts.components) {
    QJsonObject entry{{"component", QString::fromStdString(c.component)},
                      {"state", Word(StateName(c.state))},
                      {"version_read", TextOrNull(c.versionRead)},
                      {"version_written", TextOrNull(c.versionWritten)},
                      {"seconds", Rounded(c.seconds)}};
    // The reason appears only for a skipped component whose reason is known.
    if (c.state == ComponentState::Skipped && c.skipped) {
      entry["reason"] = *c.skipped == SkipReason::Manual ? "manual" : "auto";
    }
    components.append(entry);
  }
  return components;
}

}  // namespace

QJsonObject RunReport(const RunFacts& facts, int exitStatus) {
  const std::string_view outcome = OutcomeName(facts.outcome);
  return QJsonObject{
      {"version", QString::fromStdString(facts.version)},
      {"port", Path(facts.port)},
      {"device", facts.device.empty() ? QJsonValue(QJsonValue::Null) : Path(facts.device)},
      {"mode", facts.autoMode ? "auto" : "manual"},
      {"speed", facts.slow ? "slow" : "fast"},
      {"package", Package(facts)},
      {"folder", Path(facts.folder)},
      {"script", Path(facts.script)},
      {"files", Files(facts)},
      {"device_id", TextOrNull(facts.deviceId)},
      {"boot_checksum", TextOrNull(facts.bootChecksum)},
      {"keyboard_id", TextOrNull(facts.keyboardId)},
      {"prom_ids", TextOrNull(facts.promIds)},
      {"components", Components(facts)},
      {"components_summary", QString::fromStdString(ComponentsSummary(facts))},
      {"script_commands",
       facts.scriptCommands >= 0 ? QJsonValue(facts.scriptCommands) : QJsonValue(QJsonValue::Null)},
      {"outcome", Word(outcome)},
      {"verdict", Word(VerdictWord(VerdictOf(facts)))},
      {"error", facts.error.empty() ? QJsonValue(QJsonValue::Null)
                                    : QJsonValue(QString::fromLocal8Bit(facts.error))},
      {"error_line",
       facts.errorLine > 0 ? QJsonValue(facts.errorLine) : QJsonValue(QJsonValue::Null)},
      {"started", QString::fromStdString(IsoTime(facts.startedAt))},
      {"seconds", Rounded(facts.seconds)},
      {"exit_status", exitStatus},
  };
}

bool SaveReport(const QString& path, const QJsonObject& report, QString* error) {
  // Serialised once for both platforms' write paths.
  const QByteArray json = QJsonDocument(report).toJson(QJsonDocument::Indented);
#ifndef _WIN32
  std::string problem;
  // The path goes to WriteWholeFile in the local 8-bit encoding; on failure its reason text is
  // handed back.
  if (WriteWholeFile(path.toLocal8Bit().toStdString(),
                     std::string_view(json.constData(), static_cast<size_t>(json.size())),
                     &problem)) {
    return true;
  }
  if (error) *error = QString::fromLocal8Bit(problem);
  return false;
#else
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves the old report in place.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  // A short write counts as failure and skips commit, so the partial file is discarded.
  if (file.write(json) != json.size() || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
#endif
}
