/*
 * Turns station events into one-line compact JSON and back again. StationEventLine writes the
 * event's name from kKindNames, indexed by its Kind, along with only the fields that kind uses.
 * ReadStationEvent looks the name up in the same table and reads every field whatever the kind; a
 * missing field gives 0, empty text or, for "counted", true. SendStationEvent is the child's side
 * of the channel and puts each line on standard output.
 */
#include "cli/stationchannel.h"

#include <QJsonDocument>

#include <array>
#include <cstdio>
#include <string_view>

namespace {

// The order must match StationEvent::Kind, because a name's index is the enum value both when
// writing and when reading.
constexpr std::array<std::string_view, 6> kKindNames = {"start",    "log",     "error",
                                                        "progress", "waiting", "end"};

}  // namespace

StationEvent StationEvent::Of(Kind kind, std::string text) {
  StationEvent event;
  event.kind = kind;
  event.text = std::move(text);
  return event;
}

StationEvent StationEvent::Bars(int operation, int script) {
  StationEvent event = Of(Progress);
  event.operation = operation;
  event.script = script;
  return event;
}

StationEvent StationEvent::Ended(QJsonObject report, bool counted) {
  StationEvent event = Of(RunEnded);
  event.report = std::move(report);
  event.counted = counted;
  return event;
}

QByteArray StationEventLine(const StationEvent& event) {
  QJsonObject object{
      {"event", QString::fromUtf8(kKindNames[event.kind].data(),
                                  static_cast<qsizetype>(kKindNames[event.kind].size()))}};
  switch (event.kind) {
    case StationEvent::RunStarted: break;
    case StationEvent::Log:
    case StationEvent::Error:
    // The text goes into the JSON converted from the local 8-bit encoding, and ReadStationEvent
    // converts it back with toLocal8Bit.
    case StationEvent::Waiting: object["text"] = QString::fromLocal8Bit(event.text); break;
    case StationEvent::Progress:
      object["operation"] = event.operation;
      object["script"] = event.script;
      break;
    case StationEvent::RunEnded:
      object["report"] = event.report;
      object["counted"] = event.counted;
      break;
  }
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<StationEvent> ReadStationEvent(const QByteArray& line) {
  QJsonParseError problem;
  const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &problem);
  if (problem.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const std::string name = object["event"].toString().toStdString();
  StationEvent event;
  size_t kind = 0;
  while (kind < kKindNames.size() && kKindNames[kind] != name) ++kind;
  if (kind == kKindNames.size()) return std::nullopt;
  event.kind = static_cast<StationEvent::Kind>(kind);
  event.text = object["text"].toString().toLocal8Bit().toStdString();
  event.operation = object["operation"].toInt();
  event.script = object["script"].toInt();
  event.report = object["report"].toObject();
  // A line without "counted" counts, the same as the struct's default.
  event.counted = object["counted"].toBool(true);
  return event;
}

void SendStationEvent(const StationEvent& event) {
  const QByteArray line = StationEventLine(event);
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  // Each line is flushed at once, so the station sees the event even when standard output is a
  // buffered pipe.
  std::fflush(stdout);
}
