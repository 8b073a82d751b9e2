#pragma once
// A station: updater-cli on several ports at once. It starts one updater-cli per port from the
// program's own path (--station-child, the operator's options and that port), so that a
// device's fault, hang or crash stays in its own process, and reads what each one says on the
// station channel (stationchannel.h) and on its standard error.
//
// Output: on a terminal, one live status line per port (step, progress, elapsed), redrawn in
// place, with warnings printed above them; otherwise each status line on standard output and
// each error and warning on standard error, prefixed by its port ("[COM2] Upload Bank0"). Then
// the summary table (stationboard.h) on standard output, and with --report FILE one JSON object
// {"version", "ports": [an entry per port, as that port's updater-cli would report it alone
// (with --loop, its loop report), but for its "exit_status": the port's as the station counts
// it, TallyStatus() of its runs], "exit_status"}; with --loop rewritten after each device.
//
// Ctrl-C or SIGTERM stops every port's updater-cli (each ends its run as interrupted); a
// second one kills them. The exit status is TallyStatus() of the ports (runtally.h); a port
// whose updater-cli ended without saying how its run ended counts as an error.
//
// Create, run and destroy it on the main thread, inside a QCoreApplication.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/clioptions.h"
#include "cli/stationboard.h"
#include "cli/stationchannel.h"
#include "cli/stopsignals.h"

class Station : public QObject {
 public:
  explicit Station(const CliOptions& options);
  ~Station() override;

  // Runs every port to its end; gives the exit status.
  int Exec();

  // For the station page: each port's state now, and a call after every change of one, on the
  // main thread (`runEnded` when a run's end was counted).
  std::vector<PortStatus> Statuses() const;
  void OnChange(std::function<void(bool runEnded)> changed) { changed_ = std::move(changed); }

 private:
  struct Port {
    std::string word;  // as given to --port
    PortStatus status;
    QProcess process;
    bool runOpen = false;  // a RunStarted not yet followed by its RunEnded
    std::string lastLog;   // the run's last status line: where its device stood
    QJsonObject lastReport;
    QJsonArray runs;        // --loop: each device's report
    int exitStatus = -1;    // -1 while running, or when it crashed
    QByteArray outPending;  // the start of a line not yet complete
    QByteArray errPending;
  };

  void Launch(Port& port);
  void ReadChannel(Port& port);
  void ReadWarnings(Port& port);
  void Handle(Port& port, const StationEvent& event);
  void Ended(Port& port, const std::string& why);
  void Stop();
  // The exit status so far: TallyStatus() of the ports.
  int Status() const;
  QJsonObject Report(int exitStatus) const;
  void SaveReportFile(int exitStatus) const;

  // Output: a line for the operator, above the live board when there is one.
  void Print(std::FILE* stream, const std::string& line);
  void DrawBoard();
  void EraseBoard();

  const CliOptions options_;
  std::vector<std::unique_ptr<Port>> ports_;
  std::unique_ptr<StopSignals> stopSignals_;
  QTimer redraw_;
  bool onTerminal_ = false;
  size_t boardLines_ = 0;  // lines of the board now on the terminal
  size_t labelWidth_ = 0;
  int stops_ = 0;  // stop signals received
  std::function<void(bool runEnded)> changed_;
};
