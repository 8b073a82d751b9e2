/*
 * Runs one updater-cli child per station port and follows it through the event lines on its
 * standard output and the warning lines on its standard error. Handle turns each event into that
 * port's PortStatus and tally. Ended closes a port once its process exited, crashed or failed to
 * start, records an error when no run end was told, and leaves the event loop when every port is
 * done. On a terminal, a board with one status line per port is redrawn in place on a timer and
 * around each printed line. At the end the summary table and, with --report, the station report
 * are written.
 */
#include "cli/station.h"

#ifdef _WIN32
#include <io.h>
// The POSIX names map to the C runtime's, so the terminal test below compiles unchanged on
// Windows.
#define isatty _isatty
#define STDOUT_FILENO 1
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>

#include <csignal>
#endif

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

#include "cli/exitstatus.h"
#include "cmdline/programcommandline.h"
#include "record/runreport.h"

namespace {

constexpr int kRedrawMs = 200;  // the elapsed times move on even when nothing is said
constexpr size_t kDefaultWidth = 80;

size_t TerminalWidth() {
#ifndef _WIN32
  winsize size{};
  // Keeps the last column free: 120 columns give 119. A failed ioctl, or a width of 0 or 1, gives
  // 79.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
#endif
  return kDefaultWidth - 1;
}

std::string Text(const QJsonValue& value) {
  // A missing or non-string field gives an empty string.
  return value.toString().toLocal8Bit().toStdString();
}

// The complete lines in `pending` after `more` came, taken out of it.
std::vector<QByteArray> TakeLines(QByteArray& pending, const QByteArray& more) {
  pending += more;
  std::vector<QByteArray> lines;
  qsizetype end = 0;
  // A partial last line stays in pending for the next read, so an event split over two reads is
  // parsed whole: "a\nb" gives ["a"] and leaves "b".
  while ((end = pending.indexOf('\n')) >= 0) {
    lines.push_back(pending.left(end));
    pending.remove(0, end + 1);
  }
  return lines;
}

}  // namespace

Station::Station(const CliOptions& options)
    : options_(options), onTerminal_(isatty(STDOUT_FILENO)) {
  for (const std::string& word : options_.stationPorts) {
    auto port = std::make_unique<Port>();
    port->word = word;
    port->status.label = PortLabel(word);
    // The longest label sets the column width, so the board's lines line up.
    labelWidth_ = std::max(labelWidth_, port->status.label.size());
    ports_.push_back(std::move(port));
  }
  connect(&redraw_, &QTimer::timeout, this, [this] { DrawBoard(); });
}

Station::~Station() = default;

int Station::Exec() {
  // Any stop signal does the same: the first terminates the children, later ones kill them.
  stopSignals_ = std::make_unique<StopSignals>([this](int) { Stop(); });
  // Nothing is launched without working stop signals; the error is printed and the station gives
  // kExitError.
  if (!stopSignals_->Active()) {
    std::fprintf(stderr, "updater-cli: %s\n", stopSignals_->Error().c_str());
    return kExitError;
  }
  for (auto& port : ports_) Launch(*port);
  if (onTerminal_) {
    DrawBoard();
    redraw_.start(kRedrawMs);
  }
  QCoreApplication::exec();
  redraw_.stop();
  // The board is erased first, so the summary table takes its place on screen.
  EraseBoard();

  std::vector<PortStatus> statuses;
  for (const auto& port : ports_) statuses.push_back(port->status);
  // Worked out from the tallies, not from the children's exit codes.
  const int status = Status();
  // Off a terminal nothing is cut: a log file or a script reads the errors whole.
  const std::string table =
      SummaryTable(statuses, options_.loop, onTerminal_ ? TerminalWidth() : 0);
  std::fwrite(table.data(), 1, table.size(), stdout);
  std::fflush(stdout);
  if (options_.reportFile) SaveReportFile(status);
  return status;
}

std::vector<PortStatus> Station::Statuses() const {
  // A snapshot: events that come later do not change it.
  std::vector<PortStatus> statuses;
  for (const auto& port : ports_) statuses.push_back(port->status);
  return statuses;
}

int Station::Status() const {
  std::vector<RunTally> tallies;
  for (const auto& port : ports_) tallies.push_back(port->status.tally);
  return TallyStatus(tallies);
}

void Station::SaveReportFile(int exitStatus) const {
  // A report that cannot be written costs a warning, never the exit status.
  QString problem;
  if (!SaveReport(QString::fromLocal8Bit(*options_.reportFile), Report(exitStatus), &problem)) {
    std::fprintf(stderr, "updater-cli: warning: cannot write the report %s: %s\n",
                 options_.reportFile->c_str(), problem.toLocal8Bit().constData());
  }
}

void Station::Launch(Port& port) {
#ifdef __linux__
  // Killed outright, the station hangs up its ports' runs: each ends its run, its record and its
  // report as on SIGHUP, saying the station ended. Set before the child's program starts, so
  // that a station that dies at any moment after the fork is noticed.
  port.process.setChildProcessModifier([station = ::getpid()] {
    ::prctl(PR_SET_PDEATHSIG, SIGHUP);
    // PR_SET_PDEATHSIG ties the child to whatever its parent is at this moment. If the station
    // died between the fork and this call, the child already has another parent and would never
    // get SIGHUP, so it leaves at once with the hang-up status.
    if (::getppid() != station) ::_exit(kExitHangUp);  // gone already
  });
#endif
  port.process.setProgram(QCoreApplication::applicationFilePath());
  port.process.setArguments(StationChildArguments(options_, port.word));
  // The lambdas hold the Port by reference; each Port lives behind a unique_ptr, so its address
  // does not move while ports_ grows.
  connect(&port.process, &QProcess::readyReadStandardOutput, this,
          [this, &port] { ReadChannel(port); });
  connect(&port.process, &QProcess::readyReadStandardError, this,
          [this, &port] { ReadWarnings(port); });
  connect(&port.process, &QProcess::finished, this,
          [this, &port](int code, QProcess::ExitStatus how) {
            // Output still unread is taken first, so a RunEnded event is handled before Ended
            // decides whether the run's end was told.
            ReadChannel(port);
            ReadWarnings(port);
            if (how == QProcess::NormalExit) {
              // Only a normal exit sets exitStatus; Ended reads a negative one as a crash.
              port.exitStatus = code;
              Ended(port, "ended with status " + std::to_string(code));
            } else {
              Ended(port, "crashed");
            }
          });
  connect(&port.process, &QProcess::errorOccurred, this,
          [this, &port](QProcess::ProcessError error) {
            // Only a failed start ends the port here, because that case gives no finished signal;
            // a crash arrives through finished as CrashExit.
            if (error == QProcess::FailedToStart) {
              Ended(port, "could not be started: " + port.process.errorString().toStdString());
            }
          });
  port.status.step = "starting";
  port.process.start();
}

void Station::ReadChannel(Port& port) {
  for (const QByteArray& line : TakeLines(port.outPending, port.process.readAllStandardOutput())) {
    // Lines that do not parse as station events are skipped.
    if (const auto event = ReadStationEvent(line)) {
      Handle(port, *event);
      // The change listener, when set, hears each event, with true only for a run's end.
      if (changed_) changed_(event->kind == StationEvent::RunEnded);
    }
  }
}

void Station::ReadWarnings(Port& port) {
  for (const QByteArray& line : TakeLines(port.errPending, port.process.readAllStandardError())) {
    // Each warning line goes out whole, after the board is erased, with the port's label in front.
    Print(stderr, "[" + port.status.label + "] " + line.toStdString());
  }
}

void Station::Handle(Port& port, const StationEvent& event) {
  PortStatus& status = port.status;
  const std::string prefix = "[" + status.label + "] ";
  switch (event.kind) {
    case StationEvent::RunStarted:
      port.runOpen = true;
      status.running = true;
      status.runStart = PortStatus::Clock::now();
      // Progress and last log are cleared, so the previous run's place is not shown as this run's.
      status.operation = status.script = 0;
      port.lastLog.clear();
      break;
    case StationEvent::Log:
      status.step = event.text;
      port.lastLog = event.text;
      // On a terminal the board shows the step; off one, each log line is printed instead.
      if (!onTerminal_) Print(stdout, prefix + event.text);
      break;
    case StationEvent::Error:
      status.step = "error: " + event.text;
      Print(stderr, prefix + "error: " + event.text);
      break;
    case StationEvent::Progress:
      status.operation = event.operation;
      status.script = event.script;
      break;
    case StationEvent::Waiting:
      status.step = "waiting for " + event.text;
      status.running = false;
      Print(stderr, prefix + status.step);
      break;
    case StationEvent::RunEnded: {
      port.runOpen = false;
      status.running = false;
      // An uncounted end (a loop run no device answered) only clears running; the shown outcome
      // and the tally keep the last device's.
      if (!event.counted) break;
      const QJsonObject& report = event.report;
      port.lastReport = report;
      status.stepAtEnd = port.lastLog;
      status.deviceId = Text(report["device_id"]);
      status.outcome = ShownOutcome(report).toLocal8Bit().toStdString();
      status.verdict = Text(report["verdict"]);
      status.components = Text(report["components_summary"]);
      status.error = Text(report["error"]);
      status.seconds = report["seconds"].toDouble();
      status.tally.Count(report);
      status.step = status.outcome + (options_.loop ? "; waiting for the next device" : "");
      if (options_.loop && options_.reportFile) {
        port.runs.append(report);
        SaveReportFile(Status());  // a station killed later leaves the devices done so far
      }
      break;
    }
  }
}

void Station::Ended(Port& port, const std::string& why) {
  if (port.status.done) return;
  PortStatus& status = port.status;
  status.done = true;
  status.running = false;
  // exitStatus is only set on a normal exit, so a crash or a failed start leaves it negative.
  const bool crashed = port.exitStatus < 0;
  const bool noRun = !options_.loop && status.tally.completed + status.tally.failed == 0;
  if (port.runOpen || noRun || crashed) {  // its run's end was never told: an error of its own
    // The child's last status line is where its device stood (never the error line it may have
    // sent before it died: that would name the step twice); what was written to the device is
    // not known here, so it may hold a part of the update.
    const std::string error =
        port.runOpen && !port.lastLog.empty()
            ? "updater-cli for this port " + why + " during \"" + port.lastLog +
                  "\" before its run ended; the device may hold a partial update; run the same "
                  "update again"
            : "updater-cli for this port " + why + " before its run ended";
    // The made-up error counts once in failed, so the port's own status for the report becomes an
    // error.
    port.runOpen = false;
    status.stepAtEnd = port.lastLog;
    status.outcome = "error";
    status.verdict.clear();
    status.components.clear();  // what the device holds is not known
    status.error = error;
    status.tally.Count("error");
    // Built here because the child never sent a report; with --loop it joins the port's runs, so
    // the loop report still lists it.
    port.lastReport = QJsonObject{{"version", ProjectVersion()},
                                  {"port", QString::fromLocal8Bit(status.label)},
                                  {"outcome", "error"},
                                  {"error", QString::fromLocal8Bit(error)},
                                  {"exit_status", kExitError}};
    if (options_.loop) port.runs.append(port.lastReport);
    Print(stderr, "[" + status.label + "] error: " + error);
  }
  // A port with no outcome at all shows "ended: no run".
  status.step = "ended: " + (status.outcome.empty() ? std::string("no run") : status.outcome);
  if (changed_) changed_(true);
  const bool allDone = std::all_of(ports_.begin(), ports_.end(),
                                   [](const auto& other) { return other->status.done; });
  if (allDone) {
    // Queued, so the exit happens after this signal's handling. The exit code is not read: Exec
    // works out the status from the tallies.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }
}

void Station::Stop() {
  ++stops_;
  for (auto& port : ports_) {
    // Ports already done and processes that are not running are left alone, so a repeated signal
    // reaches only live children.
    if (port->status.done || port->process.state() == QProcess::NotRunning) continue;
    if (stops_ == 1) {
      port->process.terminate();  // SIGTERM: the port's run ends as interrupted
    } else {
      port->process.kill();
    }
  }
}

QJsonObject Station::Report(int exitStatus) const {
  QJsonArray entries;
  for (const auto& port : ports_) {
    // What the station makes of the port's runs, whatever its updater-cli exited with (143 on
    // the station's own SIGTERM, none when it crashed).
    const int status = TallyStatus({port->status.tally});
    if (options_.loop) {
      entries.append(LoopReport(port->status.label, port->status.tally, port->runs, status));
    } else {
      // For a single run the child's last report is used, with its exit status replaced by the
      // station's view of the port.
      QJsonObject entry = port->lastReport;
      entry["exit_status"] = status;
      entries.append(entry);
    }
  }
  return QJsonObject{
      {"version", ProjectVersion()}, {"ports", entries}, {"exit_status", exitStatus}};
}

void Station::Print(std::FILE* stream, const std::string& line) {
  // Each line lands above the board, and the board is drawn again below it.
  EraseBoard();
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
  if (onTerminal_) DrawBoard();
}

void Station::DrawBoard() {
  if (!onTerminal_) return;
  const auto now = PortStatus::Clock::now();
  const size_t width = TerminalWidth();
  std::string text;
  // The cursor climbs over the previous board, then each row is cleared and rewritten; boardLines_
  // keeps the number of rows to climb next time.
  if (boardLines_ > 0) text += "\033[" + std::to_string(boardLines_) + "A";
  for (const auto& port : ports_) {
    text += "\r\033[K" + StatusLine(port->status, now, labelWidth_, width) + "\n";
  }
  boardLines_ = ports_.size();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Station::EraseBoard() {
  if (boardLines_ == 0) return;
  // Moves up over the board, goes to column 0 and clears to the end of the screen; with no board
  // drawn, nothing is written.
  std::fprintf(stdout, "\033[%zuA\r\033[J", boardLines_);
  std::fflush(stdout);
  boardLines_ = 0;
}
