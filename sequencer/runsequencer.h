#pragma once
// The run sequencer: the heart of the operator window, kept free of widgets so the window,
// updater-cli and the tests drive the same code.
//
// It owns the serial link, the four managers and the loaded script. A 10 ms timer advances
// RunStep one state per tick, and every arrival of received text runs one more step at once,
// so a waiting manager reacts without waiting for the tick. It talks to the controls only
// through the OperatorPanel it is given. Everything runs on the thread that owns it (the GUI
// thread); the link's worker reaches it only through queued calls.

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/comthreaddrv.h"
#include "managers/clock.h"
#include "managers/instcrt.h"
#include "managers/progboot.h"
#include "managers/progjtag.h"
#include "managers/progpsd.h"
#include "sequencer/jobfiles.h"
#include "sequencer/operatorpanel.h"
#include "sequencer/progressbar.h"
#include "sequencer/runlistener.h"
#include "sequencer/runplace.h"

// What the sequencer is given from outside: the seams that tests and the headless runner use.
struct SequencerSetup {
  // Folder of the program's data files (the default script, HEX and SVF files), with its
  // trailing separator.
  std::string programFolder;
  // The script named on the command line, if any; otherwise START runs "script.ini" from the
  // program folder.
  std::optional<std::string> scriptArgument;
  MillisecondClock clock = SteadyMilliseconds;
  // Maps a port index 0..15 to the device to open; empty: the Port menu's COM mapping.
  std::function<std::string(unsigned index)> resolvePort;
  // Makes the link's port object; empty: a QtSerialPort.
  ComThread::PortFactory makePort;
  // How long, after the answer to "FI", a late answer of the device is listened for before the
  // run counts as completed (real time: the device's round trip, not a pause of the script).
  std::chrono::milliseconds finalQuiet{100};
};

class RunSequencer : public QObject {
 public:
  enum RunStates : uint8_t {
    Idle = 0,
    Handshake = 1,
    LoadAndOpen = 2,
    Settle = 3,
    ErrorReported = 4,
    ErrorBox = 5,
    Finishing = 6,
    Completed = 7,
    LastCheck = 8,  // "FI" answered: no late answer may follow before the run completes
    NextLine = 9,
    Working = 10,
  };

  static constexpr int kTickMs = 10;

  // Creates the link and the managers and wires them; the timer starts with Start().
  RunSequencer(OperatorPanel& panel, SequencerSetup setup);
  ~RunSequencer() override;

  // Starts the 10 ms timer; the first tick puts the controls into their idle look.
  void Start();
  // Closes down as the window does when it closes: timer stopped, link asked to close, the
  // link's worker stopped and waited for; a run still going ends, for the listener, as stopped.
  // Idempotent; the destructor calls it.
  void Shutdown();

  // The START/STOP button: starts a run when idle, otherwise stops it at once (no box).
  void StartClick();
  // The Read Id button: runs "readid.ini" from the working directory.
  void ReadIdClick();

  // One advance of the state machine; returns at once when a step is already running (the
  // error box's modal loop may deliver an arrival or a tick).
  void RunStep();
  // The link's arrival notification: takes the received text, appends it, runs one step.
  void LinkDataArrived();

  // Who keeps an account of the runs (records, report, trace); none by default. Set it while
  // idle; it must outlive the sequencer or be unset first.
  void SetListener(RunListener* listener);

  // Steps on arrival as well as on the tick (the default). Off leaves only the tick, which
  // the benchmark uses to show what reacting on arrival buys.
  void SetStepOnArrival(bool on) { stepOnArrival_ = on; }

  uint8_t RunState() const { return runState_; }
  // Where the run stands now: the status log's last line, the command under way and its script
  // line, and whether the device is being written.
  RunPlace Place() const;
  uint32_t ShownDeviceID() const { return shownDeviceId_; }
  const std::vector<std::string>& ScriptLines() const { return scriptLines_; }
  // The update the next START plays from memory (an update package); none: the script and the
  // files from disk. Read Id always reads its script from disk.
  void SetHeldUpdate(std::shared_ptr<const HeldUpdate> update) { heldUpdate_ = std::move(update); }
  // The script the next START runs from disk when no update is held, and the folder (with its
  // trailing separator) its data files are looked up in: those the sequencer was built with
  // until the operator opens another folder. Set it while idle.
  void SetLooseScript(std::string folder, std::string script) {
    setup_.programFolder = std::move(folder);
    setup_.scriptArgument = std::move(script);
  }
  // Whether the last run was refused by the check of its files before its first command.
  bool JobRefused() const { return jobRefused_; }
  ComThread& Link() { return *link_; }

 private:
  void WireManager(TGestionnaire& manager);
  void PassOn(const ManagerFact& fact);
  std::array<TGestionnaire*, 4> Managers() const;  // in the order lines are offered

  void StepIdle();
  void StepLoadAndOpen();
  void StepHandshake();
  void StepWorking();
  void StepNextLine();
  std::optional<int32_t> FirstUnplayableLine();
  bool ReadScript();
  void AfterOffer(RunStates next);
  void StepFinishing();
  void StepLastCheck();
  void StepCompleted();
  void StepErrorBox();

  void ReportError(const std::string& text, const std::string& detail = {});
  void LogStatus(const std::string& text);
  // Offers `line` (script line `number`, 0 for none) to every manager in their order, or to
  // `only` when given.
  void Offer(int number, const std::string& line, TGestionnaire* only = nullptr);
  void EndRun(RunEndKind kind);
  void SetOperationPosition(int position);
  void StepScriptBar();

  // Component skipping.
  void ApplyManualSelection();
  void InstVersionSame(TGestionnaire& sender, int32_t component);
  void Skip(int32_t component, SkipReason reason);

  OperatorPanel& panel_;
  SequencerSetup setup_;
  QTimer timer_;
  QtGuiDispatcher dispatcher_{this};  // the link's worker reaches this thread through it
  std::unique_ptr<ComThread> link_;
  std::unique_ptr<TProgBoot> boot_;
  std::unique_ptr<TInstCrt> inst_;
  std::unique_ptr<TProgPsd> psd_;
  std::unique_ptr<TProgJtag> jtag_;

  std::vector<std::string> scriptLines_;
  int scriptCommands_ = 0;  // of the script last loaded: the lines a manager takes
  std::shared_ptr<const HeldUpdate> heldUpdate_;  // for the next START
  std::shared_ptr<const HeldUpdate> runUpdate_;   // of the run under way
  std::string runFolder_;   // where the run's managers look data files up
  JobFiles jobFiles_;       // of the run under way
  bool jobChecked_ = false;
  bool jobRefused_ = false;
  std::string scriptPath_;
  int32_t scriptIndex_ = 0;
  uint8_t runState_ = Idle;
  bool inStep_ = false;
  bool managerBusy_ = false;
  RunListener* listener_ = nullptr;
  bool runOpen_ = false;                // started and not yet ended, for the listener
  TGestionnaire* lineTaker_ = nullptr;  // the manager carrying out the current line
  std::string currentLine_;
  int32_t currentLineNumber_ = 0;      // of currentLine_ in the script, from 1; 0 for SYN and FI
  std::optional<RunPlace> lostPlace_;  // where the run stood when the port's device went away
  std::string rxBuffer_;
  std::chrono::steady_clock::time_point finishAnswered_;
  std::string errorMessage_;
  std::string errorDetail_;
  uint32_t shownDeviceId_ = 0;
  std::string lastLogLine_;
  ProgressBar operationBar_;
  ProgressBar scriptBar_;
  bool stepOnArrival_ = true;
  bool shutDown_ = false;
};
