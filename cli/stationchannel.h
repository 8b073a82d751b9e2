#pragma once
// The channel between a station (updater-cli on several ports) and the updater-cli it starts
// for each port (--station-child): the child writes one event a line on its standard output, a
// compact JSON object with an "event" field; the station reads them. The child's standard
// error stays what it is (warnings), and the station passes it on with the port in front.

#include <QByteArray>
#include <QJsonObject>

#include <optional>
#include <string>

struct StationEvent {
  enum Kind : uint8_t {
    RunStarted,  // START: a run begins (with --loop, each device's)
    Log,         // a status-log line: `text`
    Error,       // the error line: `text`
    Progress,    // the operation and script bars moved: `operation`, `script` in percent
    Waiting,     // --loop: the port is missing; waiting for `text`, its device, to come back
    RunEnded,    // a run ended: `report` (as --report writes it), `counted` whether a device
                 // took part (with --loop a run no device answered is not one of its devices)
  };
  Kind kind = Log;
  std::string text;
  int operation = 0;
  int script = 0;
  QJsonObject report;
  bool counted = true;

  static StationEvent Of(Kind kind, std::string text = {});
  static StationEvent Bars(int operation, int script);
  static StationEvent Ended(QJsonObject report, bool counted);
};

// The event as the child writes it: one line, the line end included.
QByteArray StationEventLine(const StationEvent& event);
// The event of one line the child wrote (its line end removed or not); nothing when the line is
// none (a child that died in the middle of a line, a stray line).
std::optional<StationEvent> ReadStationEvent(const QByteArray& line);

// Writes events on standard output for the station, each flushed at once.
void SendStationEvent(const StationEvent& event);
