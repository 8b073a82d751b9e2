/*
 * Serves the station page, alone or beside a Station, until the station ends or a stop signal
 * arrives. The page's state callback joins the station's live statuses with the latest history
 * JSON. HistoryWatch delivers that JSON on this thread. Each station change pushes the page, and a
 * run's end asks for an early history look.
 */
#include "cli/pageserve.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include "cli/exitstatus.h"
#include "cli/historywatch.h"
#include "cli/pagestate.h"
#include "cli/station.h"
#include "cli/stationpage.h"
#include "cli/stopsignals.h"

namespace {

int Refuse(const std::string& problem) {
  std::fprintf(stderr, "updater-cli: error: %s\n", problem.c_str());
  return kExitError;
}

}  // namespace

int ServePage(const CliOptions& options) {
  const auto address = ParsePageAddress(*options.serve);  // read once already: no error here
  if (!address) return Refuse(address.error());
  std::optional<QByteArray> token;
  if (options.serveToken) {
    auto read = ReadPageToken(*options.serveToken);
    if (!read) return Refuse(read.error());
    token = *read;
  }

  std::unique_ptr<Station> station;
  if (!options.stationPorts.empty()) station = std::make_unique<Station>(options);
  // Shown until HistoryWatch's first look arrives.
  QJsonObject history{{"problem", "not read yet"}};
  // Evaluated each time the page needs its state. It reads station and history by reference, and
  // `live` is null when no station runs.
  StationPage page(*address, token, [&] {
    const QJsonValue live =
        station
            ? QJsonValue(StationJson(station->Statuses(), options.loop, PortStatus::Clock::now()))
            : QJsonValue(QJsonValue::Null);
    return PageState(live, history);
  });
  HistoryWatch historyWatch(options.historyDb, [&](const QJsonObject& json) {
    history = json;
    page.StateChanged();
  });
  const auto url = page.Start();
  if (!url) return Refuse(url.error());
  std::fprintf(stderr, "updater-cli: the station page is at %s\n", url->c_str());
  std::fflush(stderr);

  if (station) {
    station->OnChange([&](bool runEnded) {
      page.StateChanged();
      if (runEnded) historyWatch.LookAgain();
    });
    const int status = station->Exec();
    // historyWatch and page are declared after station, so they are destroyed first. With the
    // callback cleared, no later station change reaches them.
    station->OnChange({});  // the page goes before the station
    return status;
  }
  // With no station, the event loop runs until a stop signal ends it with the completed status.
  StopSignals stop([](int) { QCoreApplication::exit(kExitCompleted); });
  if (!stop.Active()) return Refuse(stop.Error());
  return QCoreApplication::exec();
}
