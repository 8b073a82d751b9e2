#pragma once
// The runs of updater-cli on one port: one run, or with --loop one run per device until it is
// stopped. It drives a run sequencer through the CLI panel, keeps the account of the runs (run
// records, trace, report), ends a run on Ctrl-C, SIGTERM and the time-out and, as a station's
// child, tells the station what happens (stationchannel.h).
//
// With --loop, each run starts with a fresh link once the port's device exists (an unplugged
// adapter is waited for) and waits for the next device's call; a run that no device answered
// (the port went away while it waited, or could not be opened) is not one of the port's devices
// and is simply made again, a second later. --timeout then counts each device's run from its
// answer to the call. Ctrl-C while a device is on the line interrupts that device's run (exit
// status 130, 143 for SIGTERM, 129 for SIGHUP); between devices it ends the loop with the status
// of the devices' runs. A closed standard output costs the status lines, never the run.
//
// Create, run and destroy it on the main thread, inside a QCoreApplication.

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

#include "cli/answerwatch.h"
#include "cli/clioptions.h"
#include "cli/clipanel.h"
#include "cli/runhistory.h"
#include "cli/runtally.h"
#include "cli/stopsignals.h"
#include "launch/simulateddevice.h"
#include "record/runobserver.h"
#include "sequencer/runsequencer.h"

class PortRun : public QObject {
 public:
  explicit PortRun(const CliOptions& options);
  ~PortRun() override;

  // Runs until the run (or the loop) is over; gives the exit status (clioptions.cpp lists them).
  int Exec();

 private:
  void StartRun();
  void DeviceAnswered();
  // The run's port opened or failed to: the operator is told which device it opened.
  void PortChanged(const LinkEvent& event);
  // After a run: where its record went (standard error), and with --loop what the devices came
  // to so far (standard output).
  void SayRecord();
  void SayDeviceDone(const QJsonObject& report);
  // Ends the run in progress with `code` (0 completed, 1 error, 3 time-out, 129 hung up, 130
  // interrupted, 143 terminated).
  void EndRun(int code);
  // The run's report out to where it goes; counts it.
  void ConcludeRun(int code);
  void WaitForPort();
  bool PortPresent() const;
  std::string PortDevice() const;
  // The port as records and reports name it: "COM3" or the device path.
  std::string PortName() const;
  // Ctrl-C (kExitInterrupted), SIGTERM (kExitTerminated), SIGHUP (kExitHangUp).
  void Stop(int code);
  // A station's child whose station is gone (killed): its parent is no longer the one that
  // started it.
  bool StationEnded() const;
  // Ends the run in progress with `code`, its error line `what` and where the run stood.
  void StopFromOutside(int code, const std::string& what);
  void Finish(int status);
  // A failure before a run could start: the error line, the report, the station told.
  int ExitEarly(int status, const std::string& failure, const std::string& errorLine);
  QJsonObject ReportOf(int status, const std::string& failure = {}) const;
  void SaveReportFile(const QJsonObject& report) const;

  const CliOptions options_;
  CliPanel panel_;
  RunObserver observer_;
  AnswerWatch listener_{observer_,
                        [this] {
                          if (runOpen_ && !deviceAnswered_) DeviceAnswered();
                        },
                        [this](const LinkEvent& event) { PortChanged(event); }};
  SequencerSetup setup_;
  std::unique_ptr<SimulatedDevice> device_;
  std::unique_ptr<StopSignals> stopSignals_;
  std::unique_ptr<RunSequencer> sequencer_;
  std::shared_ptr<const HeldUpdate> heldUpdate_;  // the verified package; none: a folder
  QTimer timeout_;
  QTimer portPoll_;
  bool runOpen_ = false;         // a run started and not yet ended
  bool deviceAnswered_ = false;  // in the run in progress
  bool stopping_ = false;
  bool waitAnnounced_ = false;
  int status_ = 0;
  long stationPid_ = 0;  // the station that started this child; 0 when not a station's child
  RunTally tally_;
  RunHistory history_;  // every run a device answered, or the single run
  QJsonArray runs_;  // --loop with --report: each device's report
};
