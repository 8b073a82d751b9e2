#include "cli/portrun.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "cli/exitstatus.h"
#include "cli/problemlist.h"
#include "cli/stationchannel.h"
#include "cmdline/datafolder.h"
#include "cmdline/programcommandline.h"
#include "link/comports.h"
#include "managers/clock.h"
#include "pack/packageupdate.h"
#include "record/runreport.h"
#include "record/runverdict.h"

namespace {

constexpr int kPortPollMs = 200;
// After a run no device answered, because the port could not be opened or went away, the next
// try waits this long, so that a port refused for good does not spin.
constexpr int kRetryMs = 1000;

// How a run that updater-cli stops itself ends in the records.
RunOutcome StopOutcome(int status) {
  switch (status) {
    case kExitTimeout: return RunOutcome::Timeout;
    case kExitInterrupted:
    case kExitTerminated:
    case kExitHangUp: return RunOutcome::Interrupted;
    default: return RunOutcome::Error;  // the port could not be opened
  }
}

// The exit status a stop signal gives.
int StopStatus(int signal) {
  switch (signal) {
    case SIGTERM: return kExitTerminated;
#ifdef SIGHUP
    case SIGHUP: return kExitHangUp;
#endif
    default: return kExitInterrupted;
  }
}

}  // namespace

PortRun::PortRun(const CliOptions& options)
    : options_(options),
      panel_(options_, [this](int code) { EndRun(code); }),
      observer_(options_.record, [this](const std::string& problem) {
        panel_.ClearProgress();
        std::fprintf(stderr, "updater-cli: warning: %s\n", problem.c_str());
      }),
      history_(options_.historyDb, [this](const std::string& problem) {
        panel_.ClearProgress();
        std::fprintf(stderr, "updater-cli: warning: %s\n", problem.c_str());
        std::fflush(stderr);
      }) {
  timeout_.setSingleShot(true);
  connect(&timeout_, &QTimer::timeout, this, [this] {
    char message[64];
    std::snprintf(message, sizeof message, "time-out after %g s", *options_.timeoutSeconds);
    StopFromOutside(kExitTimeout, message);
  });
  connect(&portPoll_, &QTimer::timeout, this, [this] {
    if (!PortPresent()) return;
    portPoll_.stop();
    StartRun();
  });
}

PortRun::~PortRun() = default;

int PortRun::Exec() {
#ifndef _WIN32
  // A station that dies without stopping its ports (killed) hangs their runs up (station.cpp):
  // the parent is then no longer the station.
  if (options_.stationChild) stationPid_ = getppid();
#endif
  setup_.programFolder = options_.folder.empty() ? ProgramFolder() : options_.folder;
  setup_.scriptArgument = options_.script;
  setup_.clock = FasterMilliseconds(options_.clockRate);
  if (options_.portPath) observer_.SetPortName(*options_.portPath);

  if (options_.package) {
    // Verified whole before any port is opened; the run then plays it from memory.
    const auto update =
        OpenUpdatePackage({*options_.package, options_.trust, options_.allowUnsigned, {}});
    if (!update) return ExitEarly(kExitError, update.error(), "error: " + update.error());
    heldUpdate_ = *update;
    if (heldUpdate_->signer == "unsigned" && !options_.stationChild) {
      std::fprintf(stderr, "updater-cli: warning: %s is not signed; run as --allow-unsigned asks\n",
                   options_.package->c_str());
    }
  }
  if (options_.simulate) {
    std::string error;
    device_ = SimulatedDevice::Start(ProgramFolder(), &error);
    if (!device_) return ExitEarly(kExitError, error, "error: " + error);
    setup_.resolvePort = [path = device_->Path()](unsigned) { return path; };
  } else if (options_.portPath) {
    setup_.resolvePort = [path = *options_.portPath](unsigned) { return path; };
  }

  stopSignals_ = std::make_unique<StopSignals>([this](int signal) { Stop(StopStatus(signal)); });
  if (!stopSignals_->Active()) {
    return ExitEarly(kExitError, stopSignals_->Error(), "error: " + stopSignals_->Error());
  }
  if (options_.timeoutSeconds && !options_.loop) {
    timeout_.start(static_cast<int>(*options_.timeoutSeconds * 1000));
  }
  if (options_.loop) {
    WaitForPort();
  } else {
    StartRun();
  }
  QCoreApplication::exec();

  sequencer_.reset();
  if (device_) device_->Stop();
  observer_.Finish();  // the record written out, the data files hashed
  if (options_.loop && options_.reportFile) {
    SaveReportFile(LoopReport(PortName(), tally_, runs_, status_));
  }
  observer_.DeliverWarnings();
  panel_.PrintError();
  if (options_.loop) {
    if (!options_.stationChild) {
      std::printf("%s: %d device%s, %s\n", PortName().c_str(), tally_.Runs(),
                  tally_.Runs() == 1 ? "" : "s", TallyCounts(tally_).c_str());
    }
  }
  return status_;
}

bool PortRun::StationEnded() const {
#ifdef _WIN32
  return false;
#else
  return stationPid_ != 0 && getppid() != stationPid_;
#endif
}

std::string PortRun::PortName() const {
  return options_.portPath.value_or("COM" + std::to_string(options_.portNumber));
}

void PortRun::StartRun() {
  deviceAnswered_ = false;
  sequencer_ = std::make_unique<RunSequencer>(panel_, setup_);
  sequencer_->SetHeldUpdate(heldUpdate_);
  sequencer_->SetListener(&listener_);
  sequencer_->SetStepOnArrival(!options_.tickOnly);
  sequencer_->Link().LogOpenFailures = false;  // the panel reports the reason as the error line
  sequencer_->Link().OpenHeldPorts(options_.forcePort);
  runOpen_ = true;
  if (options_.stationChild) SendStationEvent(StationEvent::Of(StationEvent::RunStarted));
  sequencer_->RunStep();  // the idle look, as the window's first tick
  panel_.RunStarting();
  if (options_.readId) {
    sequencer_->ReadIdClick();
  } else {
    sequencer_->StartClick();
  }
  sequencer_->Start();
}

void PortRun::DeviceAnswered() {
  deviceAnswered_ = true;
  if (options_.loop && options_.timeoutSeconds) {
    timeout_.start(static_cast<int>(*options_.timeoutSeconds * 1000));
  }
}

void PortRun::PortChanged(const LinkEvent& event) {
  if (!runOpen_) return;
  if (event.kind == LinkEvent::Opened) {
    // A COM number is mapped to a device (--list-ports): the operator sees which one it was.
    panel_.PortKnown(options_.portPath ? "port " + event.device
                                       : PortName() + " = " + event.device);
  } else if (event.kind == LinkEvent::OpenFailed) {
    panel_.PortKnown({});  // the error line names the device
  }
}

void PortRun::EndRun(int code) {
  if (!runOpen_) return;
  runOpen_ = false;
  panel_.RunOver();
  timeout_.stop();
  if (sequencer_->RunState() != RunSequencer::Idle) {
    // A signal is no error of the run: its record keeps the error empty, whatever line told the
    // operator where it stood. But a station's child keeps why and where, in its record and its
    // report, as a time-out does: the station's summary and report show them, and when the
    // station died nobody read its error line.
    const bool signalled =
        code == kExitInterrupted || code == kExitTerminated || code == kExitHangUp;
    observer_.StopCause(StopOutcome(code),
                        signalled && !options_.stationChild ? "" : panel_.LastError());
    sequencer_->StartClick();  // as STOP does
  }
  sequencer_->Shutdown();  // the port is closed before the next run or the program's end
  ConcludeRun(code);
  if (!options_.loop) return Finish(code);
  if (stopping_) return Finish(TallyStatus({tally_}));
  // The sequencer is still on the stack that called here: it goes from the event loop.
  const int wait = deviceAnswered_ ? 0 : kRetryMs;
  QTimer::singleShot(wait, this, [this] {
    if (stopping_) return;
    sequencer_.reset();
    WaitForPort();
  });
}

void PortRun::ConcludeRun(int code) {
  observer_.Finish();  // between runs: the record complete, the files hashed for the report
  observer_.DeliverWarnings();
  const QJsonObject report = ReportOf(code);
  const bool counted = !options_.loop || deviceAnswered_;
  if (options_.stationChild) {
    SendStationEvent(StationEvent::Ended(report, counted));
  }
  if (!options_.loop) {
    if (options_.reportFile) SaveReportFile(report);
  } else if (counted) {
    tally_.Count(report);
    if (options_.reportFile) {
      runs_.append(report);
      SaveReportFile(LoopReport(PortName(), tally_, runs_, TallyStatus({tally_})));
    }
  }
  // The warnings about the records and the report come before the run's error line: that one
  // stays the last line on standard error.
  // A run refused before its first command: every problem of the script and its files, as
  // --check lists them, so that one refusal does not hide the next.
  if (sequencer_ && sequencer_->JobRefused() && !heldUpdate_ && !options_.stationChild) {
    const std::string script =
        options_.readId ? "readid.ini" : options_.script.value_or(setup_.programFolder + "script.ini");
    panel_.ClearProgress();
    PrintProblems(CheckScript(setup_.programFolder, script), stderr);
  }
  if (!options_.stationChild && counted) SayRecord();
  // Also without a record (--no-record): the history is the line's account of its devices.
  const RunFacts& facts = observer_.LastRun();
  if (counted && facts.started) history_.Add(facts, observer_.RecordPath());
  // A single run ends here: the history's warning comes before the run's error line, which
  // stays the last line on standard error. Between a loop's devices nothing waits for it.
  if (!options_.loop) history_.Flush();
  // Whether the device is whole, old or new, or half written: said once the run ended badly.
  panel_.PrintError(facts.components.empty() ? std::string() : ComponentsSummary(facts));
  if (options_.loop && counted && !options_.stationChild && !stopping_) SayDeviceDone(report);
}

// On standard error, with the program's other remarks: standard output stays the status log, so
// that a script reading its last line still finds how the run ended.
void PortRun::SayRecord() {
  const std::string record = observer_.RecordPath();
  if (record.empty()) return;  // records off, or the warning said why there is none
  panel_.ClearProgress();
  std::fprintf(stderr, "run record: %s\n", record.c_str());
  std::fflush(stderr);
}

void PortRun::SayDeviceDone(const QJsonObject& report) {
  std::printf("device %d done: %s (%s); waiting for the next device\n", tally_.Runs(),
              ShownOutcome(report).toLocal8Bit().constData(), TallyCounts(tally_).c_str());
  std::fflush(stdout);
}

std::string PortRun::PortDevice() const {
  if (device_) return device_->Path();
  if (options_.portPath) return *options_.portPath;
  return ComPortDevice(options_.portNumber);
}

bool PortRun::PortPresent() const {
#ifdef Q_OS_WIN
  return true;  // a COM port is not a file to look for; opening it tells
#else
  return QFileInfo::exists(QString::fromLocal8Bit(PortDevice()));
#endif
}

void PortRun::WaitForPort() {
  if (PortPresent()) {
    waitAnnounced_ = false;
    return StartRun();
  }
  if (!waitAnnounced_) {
    waitAnnounced_ = true;
    if (options_.stationChild) {
      SendStationEvent(StationEvent::Of(StationEvent::Waiting, PortDevice()));
    } else {
      panel_.ClearProgress();
      std::fprintf(stderr, "updater-cli: waiting for %s\n", PortDevice().c_str());
    }
  }
  portPoll_.start(kPortPollMs);
}

void PortRun::Stop(int code) {
  panel_.ClearProgress();
  if (stopping_) return;
  stopping_ = true;
  if (runOpen_) {
    return StopFromOutside(code, StationEnded() ? "interrupted: the station ended" : "interrupted");
  }
  portPoll_.stop();  // between a loop's runs
  Finish(TallyStatus({tally_}));
}

// The error line says where the run stood, and whether the device now holds a partial update.
void PortRun::StopFromOutside(int code, const std::string& what) {
  if (!runOpen_) return;
  panel_.ShowError(StoppedDuring(what, sequencer_->Place()), {});
  EndRun(code);
}

void PortRun::Finish(int status) {
  stopping_ = true;
  status_ = status;
  // Queued: a run can end before the event loop has begun.
  QMetaObject::invokeMethod(
      qApp, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

int PortRun::ExitEarly(int status, const std::string& failure, const std::string& errorLine) {
  if (options_.stationChild) SendStationEvent(StationEvent::Of(StationEvent::Error, failure));
  const QJsonObject report = ReportOf(status, failure);
  if (options_.stationChild) SendStationEvent(StationEvent::Ended(report, true));
  if (options_.reportFile) SaveReportFile(report);
  observer_.Finish();  // a trace that cannot be opened is said before the error line
  observer_.DeliverWarnings();
  if (!options_.stationChild) std::fprintf(stderr, "%s\n", errorLine.c_str());
  return status;
}

QJsonObject PortRun::ReportOf(int status, const std::string& failure) const {
  RunFacts facts = observer_.LastRun();
  if (!facts.started) {  // ended before its run began: a failure at start, or a signal
    facts.version = ProjectVersion();
    facts.port = PortName();
    facts.outcome = StopOutcome(status);
    facts.error = failure;
    facts.startedAt = std::chrono::system_clock::now();
  }
  return RunReport(facts, status);
}

void PortRun::SaveReportFile(const QJsonObject& report) const {
  QString problem;
  if (!SaveReport(QString::fromLocal8Bit(*options_.reportFile), report, &problem)) {
    std::fprintf(stderr, "updater-cli: warning: cannot write the report %s: %s\n",
                 options_.reportFile->c_str(), problem.toLocal8Bit().constData());
  }
}
