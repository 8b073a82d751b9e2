/*
 * Converts a stored run to a JSON object and back. RunJson and RunFromJson both walk the same
 * kTextFields table of member pointers, so a text field added there is written and read back
 * alike. Empty text goes out as JSON null and any non-string comes back as empty text, so empty
 * fields survive a round trip. Files and components become arrays of objects in the run's own
 * order.
 */
#include "history/runjson.h"

#include <QJsonArray>

#include <cmath>

namespace {

// Empty means unknown: written as null, which Text reads back as empty.
QJsonValue TextOrNull(const std::string& text) {
  return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

// Null, a missing key or a number all read as empty text, never as an error.
std::string Text(const QJsonValue& value) {
  return value.isString() ? value.toString().toStdString() : std::string();
}

// Milliseconds precision: 1.01749 s gives 1017.49, rounded to 1017, then 1.017.
double Rounded(double seconds) {
  return std::round(seconds * 1000) / 1000;
}

// The text fields, by their JSON names, in the order printed.
struct TextField {
  const char* name;
  std::string HistoryRun::*member;
};
// Each entry pairs a JSON key with the HistoryRun string it holds; both directions iterate this
// one list.
constexpr TextField kTextFields[] = {
    {"station", &HistoryRun::host},
    {"port", &HistoryRun::port},
    {"device", &HistoryRun::device},
    {"version", &HistoryRun::programVersion},
    {"mode", &HistoryRun::mode},
    {"speed", &HistoryRun::speed},
    {"package", &HistoryRun::packagePath},
    {"package_sha256", &HistoryRun::packageSha256},
    {"release", &HistoryRun::release},
    {"signer", &HistoryRun::signer},
    {"folder", &HistoryRun::folder},
    {"script", &HistoryRun::script},
    {"script_sha256", &HistoryRun::scriptSha256},
    {"device_id", &HistoryRun::deviceId},
    {"boot_checksum", &HistoryRun::bootChecksum},
    {"keyboard_id", &HistoryRun::keyboardId},
    {"prom_ids", &HistoryRun::promIds},
    {"components_summary", &HistoryRun::holds},
    {"outcome", &HistoryRun::outcome},
    {"verdict", &HistoryRun::verdict},
    {"error", &HistoryRun::error},
    {"error_text", &HistoryRun::errorText},
    {"record", &HistoryRun::recordPath},
};

}  // namespace

QJsonObject RunJson(const HistoryRun& run) {
  // error_line is null unless positive; RunFromJson's toInt turns that null back into 0, the value
  // for no line.
  QJsonObject json{
      {"started", QString::fromStdString(LocalStartText(run))},
      {"started_ms", qint64(run.startedMs)},
      {"utc_offset_minutes", run.utcOffsetMinutes},
      {"seconds", Rounded(run.seconds)},
      {"error_line", run.errorLine > 0 ? QJsonValue(run.errorLine) : QJsonValue(QJsonValue::Null)}};
  for (const TextField& field : kTextFields) json[field.name] = TextOrNull(run.*field.member);
  QJsonArray files;
  for (const HistoryFile& f : run.files) {
    files.append(QJsonObject{{"path", QString::fromStdString(f.path)},
                             {"size", qint64(f.size)},
                             {"sha256", QString::fromStdString(f.sha256)}});
  }
  json["files"] = files;
  QJsonArray components;
  for (const HistoryComponent& c : run.components) {
    QJsonObject entry{{"component", QString::fromStdString(c.name)},
                      {"state", QString::fromStdString(c.state)},
                      {"version_read", TextOrNull(c.versionRead)},
                      {"version_written", TextOrNull(c.versionWritten)},
                      {"seconds", Rounded(c.seconds)}};
    // Reason appears only when known, unlike the versions, which are printed as null; a missing
    // key reads back as empty.
    if (!c.reason.empty()) entry["reason"] = QString::fromStdString(c.reason);
    components.append(entry);
  }
  json["components"] = components;
  return json;
}

std::optional<HistoryRun> RunFromJson(const QJsonObject& json) {
  // Only started_ms as a number and outcome as a string are required; every other field falls back
  // to 0 or empty text.
  if (!json["started_ms"].isDouble() || !json["outcome"].isString()) {
    return std::nullopt;
  }
  HistoryRun run;
  run.startedMs = json["started_ms"].toInteger();
  run.utcOffsetMinutes = json["utc_offset_minutes"].toInt();
  run.seconds = json["seconds"].toDouble();
  run.errorLine = json["error_line"].toInt();
  for (const TextField& field : kTextFields) run.*field.member = Text(json[field.name]);
  for (const QJsonValue& f : json["files"].toArray()) {
    const QJsonObject file = f.toObject();
    run.files.push_back({Text(file["path"]), file["size"].toInteger(), Text(file["sha256"])});
  }
  for (const QJsonValue& c : json["components"].toArray()) {
    const QJsonObject component = c.toObject();
    // Positional aggregate initialisation: the values must stay in HistoryComponent's member
    // order.
    run.components.push_back({Text(component["component"]), Text(component["state"]),
                              Text(component["reason"]), Text(component["version_read"]),
                              Text(component["version_written"]), component["seconds"].toDouble()});
  }
  return run;
}
