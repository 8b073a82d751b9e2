#include "sequencer/runsequencer.h"

#include <QFileInfo>

#include <utility>

#include "managers/scriptline.h"
#include "managers/showntext.h"
#include "managers/text.h"
#include "managers/textfile.h"
#include "sequencer/componentskipping.h"

namespace {

constexpr const char* kIdleMessage = "Click on button START to begin program operation";
constexpr const char* kHandshakeMessage = kHandshakeLine;
constexpr const char* kCompletedMessage = "Program operation completed";

}  // namespace

RunSequencer::RunSequencer(OperatorPanel& panel, SequencerSetup setup)
    : panel_(panel), setup_(std::move(setup)) {
  link_ = std::make_unique<ComThread>(dispatcher_, setup_.resolvePort, setup_.makePort);
  link_->OnDataArrived = [this] { LinkDataArrived(); };
  link_->OnPortLost = [this] {
    if (runState_ != Idle) lostPlace_ = Place();
  };
  link_->OnOpenError = [this](const std::string& message, const std::string& reason) {
    panel_.ShowLinkError(message, reason, std::exchange(lostPlace_, std::nullopt));
  };
  link_->OnLinkEvent = [this](const LinkEvent& event) {
    if (listener_) listener_->PortEvent(event);
  };
  timer_.setInterval(kTickMs);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { RunStep(); });

  boot_ = std::make_unique<TProgBoot>(setup_.programFolder);
  WireManager(*boot_);
  inst_ = std::make_unique<TInstCrt>(setup_.clock);
  WireManager(*inst_);
  inst_->OnVersionSame = [this](TGestionnaire& sender, int32_t component) {
    InstVersionSame(sender, component);
  };
  psd_ = std::make_unique<TProgPsd>(setup_.programFolder);
  WireManager(*psd_);
  jtag_ = std::make_unique<TProgJtag>(setup_.programFolder, setup_.clock);
  WireManager(*jtag_);
  for (TGestionnaire* m : Managers()) m->SetDataFileLoader(jobFiles_.Loader());
}

RunSequencer::~RunSequencer() {
  Shutdown();
}

void RunSequencer::Start() {
  timer_.start();
}

void RunSequencer::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  EndRun(RunEndKind::Stopped);  // closing the program stops a run that is still going
  timer_.stop();
  link_->SetLinkActive(false);
  link_->Stop();
}

void RunSequencer::SetListener(RunListener* listener) {
  listener_ = listener;
  link_->ReportLinkEvents(listener != nullptr);
}

void RunSequencer::WireManager(TGestionnaire& m) {
  m.OnSend = [this](TGestionnaire& s) {
    if (listener_) listener_->TextSent(s.OutText(), std::chrono::steady_clock::now());
    link_->PostTx(s.OutText());
  };
  m.OnChangeBufIn = [this](TGestionnaire& s) { rxBuffer_ = s.BufIn(); };
  m.OnReceive = [this](TGestionnaire& s) { s.SetBufIn(rxBuffer_); };
  m.OnChangeBusy = [this](TGestionnaire& s) { managerBusy_ = s.Busy(); };
  m.OnStepProgress = [this](TGestionnaire&) {
    operationBar_.Step();
    panel_.ShowOperationBar(operationBar_);
  };
  m.OnChangeMaxProgress = [this](TGestionnaire& s) {
    operationBar_.SetMax(s.MaxProgress());
    panel_.ShowOperationBar(operationBar_);
  };
  m.OnInfo = [this](TGestionnaire& s) { LogStatus(s.InfoText()); };
  m.OnError = [this](TGestionnaire& s) { ReportError(s.ErrorText(), s.ErrorDetail()); };
  m.OnChangeDeviceID = [this](TGestionnaire& s) {
    shownDeviceId_ = s.DeviceID();
    panel_.ShowDeviceId(shownDeviceId_);
  };
  m.OnSpeedUp = [this](TGestionnaire&) { link_->UseFastSpeed(); };
  m.OnSpeedDown = [this](TGestionnaire&) { link_->UseSlowSpeed(); };
  m.OnFact = [this](TGestionnaire&, const ManagerFact& fact) { PassOn(fact); };
}

void RunSequencer::PassOn(const ManagerFact& fact) {
  if (!listener_) return;
  switch (fact.kind) {
    case ManagerFact::Kind::DeviceAnswered: listener_->DeviceAnswered(); break;
    case ManagerFact::Kind::DeviceIdentified:
      listener_->DeviceIdentified(fact.text, fact.bootChecksum);
      break;
    case ManagerFact::Kind::KeyboardIdentified: listener_->KeyboardIdentified(fact.text); break;
    case ManagerFact::Kind::PromsIdentified: listener_->PromsIdentified(fact.text); break;
    case ManagerFact::Kind::ComponentReached:
      listener_->ComponentReached(fact.component, fact.step, fact.text);
      break;
  }
}

std::array<TGestionnaire*, 4> RunSequencer::Managers() const {
  return {boot_.get(), inst_.get(), psd_.get(), jtag_.get()};
}

void RunSequencer::StartClick() {
  if (runState_ == Idle) {
    runUpdate_ = heldUpdate_;
    scriptPath_ = runUpdate_ ? runUpdate_->Folder() + runUpdate_->scriptName
                             : setup_.scriptArgument.value_or(setup_.programFolder + "script.ini");
    lostPlace_.reset();
    runState_ = LoadAndOpen;
  } else {
    link_->SetLinkActive(false);
    runState_ = Idle;
    EndRun(RunEndKind::Stopped);
    panel_.RunEnded(false);  // stopped: the run did not complete
  }
}

void RunSequencer::ReadIdClick() {
  if (runState_ != Idle) return;  // the button is enabled only while idle
  runUpdate_ = nullptr;
  scriptPath_ = "readid.ini";
  lostPlace_.reset();
  runState_ = LoadAndOpen;
}

void RunSequencer::LinkDataArrived() {
  const std::string piece = link_->TakeRx();
  if (listener_ && !piece.empty()) listener_->TextReceived(piece, std::chrono::steady_clock::now());
  rxBuffer_ += piece;
  if (stepOnArrival_) RunStep();
}

void RunSequencer::RunStep() {
  if (inStep_ || shutDown_) return;
  inStep_ = true;
  timer_.stop();
  switch (runState_) {
    case Idle: StepIdle(); break;
    case LoadAndOpen: StepLoadAndOpen(); break;
    case Settle: runState_ = Handshake; break;
    case Handshake: StepHandshake(); break;
    case Working: StepWorking(); break;
    case NextLine: StepNextLine(); break;
    case Finishing: StepFinishing(); break;
    case LastCheck: StepLastCheck(); break;
    case Completed: StepCompleted(); break;
    case ErrorReported:
      rxBuffer_.clear();
      runState_ = ErrorBox;
      break;
    case ErrorBox: StepErrorBox(); break;
  }
  if (!shutDown_) timer_.start();
  inStep_ = false;
}

void RunSequencer::StepIdle() {
  panel_.SetPortAndModeMenusEnabled(true);
  panel_.SetSpeedMenuEnabled(true);
  SetOperationPosition(0);
  panel_.SetStartCaption("START");
  if (panel_.ReadIdVisible()) panel_.SetReadIdEnabled(true);
  LogStatus(kIdleMessage);
  for (TGestionnaire* m : Managers()) m->Reset();
  shownDeviceId_ = 0;  // the title keeps the last identifier until the window next paints
  link_->SetLinkActive(false);
  panel_.SetQuitEnabled(true);
}

void RunSequencer::StepLoadAndOpen() {
  const unsigned selected = panel_.SelectedPort();
  const unsigned port = selected == 0 ? 1 : selected;
  runOpen_ = true;
  lineTaker_ = nullptr;
  runFolder_ = runUpdate_ ? runUpdate_->Folder() : setup_.programFolder;
  boot_->SetProgramFolder(runFolder_);
  psd_->SetProgramFolder(runFolder_);
  jtag_->SetProgramFolder(runFolder_);
  if (listener_) {
    listener_->RunStarted({scriptPath_, runFolder_, port, panel_.AutoSelected(),
                           panel_.Selection(), panel_.SlowSelected(), runUpdate_});
  }
  if (runUpdate_) LogStatus(runUpdate_->Description());
  panel_.SetQuitEnabled(false);
  jobFiles_.Clear(runUpdate_, !runUpdate_ && setup_.scriptArgument
                                 ? QFileInfo(QString::fromLocal8Bit(scriptPath_))
                                           .absolutePath()
                                           .toLocal8Bit()
                                           .toStdString() +
                                       "/"
                                 : std::string());
  jobRefused_ = false;
  if (!ReadScript()) {
    // An installed program's folder holds no script: say where it looked and what else there is.
    const bool defaultScript = !runUpdate_ && !setup_.scriptArgument && scriptPath_ != "readid.ini";
    ReportError(scriptPath_ + " File not found !!!",
                defaultScript ? "no script was named, so the run looked for script.ini in " +
                                    setup_.programFolder +
                                    "; name a script, an update package (.upd) or the folder of "
                                    "an update"
                              : std::string());
    return;
  }
  link_->SelectPort(port);
  panel_.SetPortAndModeMenusEnabled(false);
  panel_.SetStartCaption("STOP");
  if (panel_.ReadIdVisible()) panel_.SetReadIdEnabled(false);
  SetOperationPosition(0);
  scriptCommands_ = CountCommands(scriptLines_);
  if (listener_) listener_->ScriptLoaded(scriptLines_, scriptCommands_);
  scriptBar_.SetMax(1 + scriptCommands_);
  scriptBar_.SetPosition(0);
  panel_.ShowScriptBar(scriptBar_);
  const bool slow = panel_.SlowSelected();
  for (TGestionnaire* m : Managers()) m->SetSlow(slow);
  runState_ = Settle;
  // The boot loader talks at the fast speed. A slow transfer that failed or was stopped raised
  // no speed-up, and the link keeps its speed across closing and reopening: without this every
  // later handshake would be held at 19200 bit/s and never heard.
  link_->UseFastSpeed();
  link_->SetLinkActive(true);  // the worker opens the port and reports a failure itself
}

// The script as the run plays it: from the update held in memory, or read from disk.
bool RunSequencer::ReadScript() {
  if (!runUpdate_) return ReadTextLines(scriptPath_, scriptLines_, kScriptFileLimit);
  const auto script = runUpdate_->files.find(runUpdate_->scriptName);
  if (script == runUpdate_->files.end() || script->second.text.size() > kScriptFileLimit) {
    return false;
  }
  scriptLines_ = SplitLines(script->second.text);
  return true;
}

void RunSequencer::StepHandshake() {
  scriptIndex_ = 0;
  rxBuffer_.clear();
  ApplyManualSelection();
  jobChecked_ = false;
  LogStatus(kHandshakeMessage);
  currentLine_ = "SYN";
  currentLineNumber_ = 0;
  Offer(0, currentLine_, boot_.get());
  runState_ = Working;
}

void RunSequencer::StepWorking() {
  // The slow play command is followed by the first record without a reply in between, and a
  // post replaces a text the worker has not taken yet: a loaded machine lost the command. No
  // manager moves on while the link still holds what it sent.
  if (link_->TxPending()) return;
  for (TGestionnaire* m : Managers()) {
    if (m->Busy()) m->Step();
  }
  if (!managerBusy_ && runState_ != ErrorReported) {
    if (listener_) {
      listener_->LineDone(lineTaker_ == inst_.get() ? inst_->VersionRead() : std::string());
    }
    StepScriptBar();
    runState_ = NextLine;
  }
}

void RunSequencer::StepNextLine() {
  if (!jobChecked_) {
    jobChecked_ = true;
    // The first file a manager would refuse ends the run at its line, before the lines ahead of
    // it have written anything: the device keeps its old contents whole.
    if (const std::optional<int32_t> refused = FirstUnplayableLine()) {
      jobRefused_ = true;
      scriptIndex_ = *refused;
    }
  }
  if (scriptIndex_ >= static_cast<int32_t>(scriptLines_.size())) {
    currentLine_ = "FI";  // every run ends with the finish command
    currentLineNumber_ = 0;
    Offer(0, currentLine_, inst_.get());
    AfterOffer(Finishing);
    return;
  }
  currentLine_ = Trim(scriptLines_[scriptIndex_]);
  ++scriptIndex_;
  currentLineNumber_ = scriptIndex_;
  SetOperationPosition(operationBar_.min);
  if (IsComment(currentLine_)) return;  // the next tick takes the next line
  Offer(scriptIndex_, currentLine_);
  AfterOffer(Working);
}

// Reads every file the remaining lines name (once each, kept for the managers) and finds the
// first line that no manager takes or whose file cannot be played to its end. The call and the
// identification have gone out; nothing that changes the device has.
std::optional<int32_t> RunSequencer::FirstUnplayableLine() {
  for (size_t index = 0; index < scriptLines_.size(); ++index) {
    const std::string line = Trim(scriptLines_[index]);
    if (IsComment(line)) continue;
    const ScriptLine read = ParseScriptLine(line);
    if (read.kind == CommandKind::Unknown) return static_cast<int32_t>(index);
    const std::optional<DataFileKind> kind = NamedFileKind(read);
    if (!kind) continue;
    const bool readBefore = jobFiles_.Holds(runFolder_, read.file, *kind);
    const DataFile& file = jobFiles_.Read(runFolder_, read.file, *kind);
    if (!readBefore && file.read == TextFileRead::Read && listener_) {
      const FileSource source = runUpdate_             ? FileSource::Package
                                : file.foundAt.empty() ? FileSource::DataFolder
                                                       : FileSource::BesideScript;
      listener_->DataFileRead(file.foundAt.empty() ? runFolder_ + read.file : file.foundAt,
                              source);
    }
    if (!Playable(file)) return static_cast<int32_t>(index);
  }
  return std::nullopt;
}

void RunSequencer::Offer(int number, const std::string& line, TGestionnaire* only) {
  if (listener_) listener_->LineOffered(number, line);
  lineTaker_ = nullptr;
  for (TGestionnaire* m : Managers()) {
    if (only != nullptr && m != only) continue;
    m->SetCommand(line);
    m->Step();
    if (m->Busy() && lineTaker_ == nullptr) lineTaker_ = m;
  }
  if (listener_ && lineTaker_ != nullptr) listener_->LineTaken();
}

void RunSequencer::AfterOffer(RunStates next) {
  if (managerBusy_) {
    runState_ = next;
  } else if (runState_ != ErrorReported) {
    // Nobody took the line. (A manager that refused the line's arguments has said why already.)
    ReportError(std::string(kSyntaxError) + std::to_string(scriptIndex_),
                RefusedScriptLine(currentLineNumber_ > 0 ? scriptLines_[currentLineNumber_ - 1]
                                                         : currentLine_));
  }
}

void RunSequencer::StepFinishing() {
  inst_->Step();
  if (managerBusy_ || runState_ == ErrorReported) return;
  finishAnswered_ = std::chrono::steady_clock::now();
  runState_ = LastCheck;
  StepLastCheck();  // what came with the answer is judged at once
}

// A program that took a stray reply for an answer is one sending ahead of the device: the answer
// it took for "FI"'s was the one before, and the device's own answer to "FI" comes after it. So a
// reply token as the first thing after "FI"'s answer fails the run. The boot loader's call, or
// whatever a device says while it starts again, is no reply and lets the run complete.
void RunSequencer::StepLastCheck() {
  if (!rxBuffer_.empty()) {
    const char first = rxBuffer_[0];
    if (first == kAck || first == kFailed || first == kUnknown || first == kResend) {
      ReportError(std::string(kUnexpectedReply),
                  "the device answered " + QuotedLine(rxBuffer_.substr(0, 1)) +
                      " after its answer to \"FI\": one of the answers taken was not the answer "
                      "to what was sent; line noise?");
      return;
    }
    runState_ = Completed;
    return;
  }
  if (std::chrono::steady_clock::now() - finishAnswered_ >= setup_.finalQuiet) runState_ = Completed;
}

void RunSequencer::StepCompleted() {
  rxBuffer_.clear();
  if (scriptCommands_ == 0) LogStatus(std::string(kNothingWritten));
  LogStatus(kCompletedMessage);
  panel_.SetQuitEnabled(true);
  if (panel_.ReadIdVisible()) panel_.SetReadIdEnabled(true);
  panel_.SetStartCaption("START");
  panel_.SetPortAndModeMenusEnabled(true);
  panel_.SetSpeedMenuEnabled(true);
  SetOperationPosition(0);
  runState_ = Idle;
  EndRun(RunEndKind::Completed);
  panel_.RunEnded(true);
}

void RunSequencer::StepErrorBox() {
  EndRun(RunEndKind::Failed);  // the box may wait for the operator
  panel_.ShowError(errorMessage_, errorDetail_);
  const bool stoppedMeanwhile = runState_ != ErrorBox;  // STOP has reported the end already
  runState_ = Idle;
  if (!stoppedMeanwhile) panel_.RunEnded(false);
}

// Messages name files and quote lines as the script and the files hold them: shown escaped.
void RunSequencer::ReportError(const std::string& text, const std::string& detail) {
  errorMessage_ = ShownText(text);
  errorDetail_ = ShownText(detail);
  runState_ = ErrorReported;
  LogStatus(errorMessage_);
  if (listener_ && runOpen_) listener_->ErrorReported(errorMessage_);
}

void RunSequencer::EndRun(RunEndKind kind) {
  if (!runOpen_) return;  // a stop after the error box has been shown ended nothing new
  runOpen_ = false;
  if (listener_) listener_->RunEnded(kind);
}

RunPlace RunSequencer::Place() const {
  RunPlace place;
  place.status = lastLogLine_;
  if (runState_ == Working || runState_ == Finishing || runState_ == LastCheck) {
    place.scriptLine = currentLineNumber_;
    place.command = currentLine_;
  }
  for (const TGestionnaire* m : Managers())
    place.deviceWriting = place.deviceWriting || m->Writing();
  return place;
}

void RunSequencer::LogStatus(const std::string& text) {
  if (text == lastLogLine_) return;
  lastLogLine_ = text;
  if (listener_ && runOpen_) listener_->StatusLine(text);
  panel_.AppendLog(text);
}

void RunSequencer::SetOperationPosition(int position) {
  operationBar_.SetPosition(position);
  panel_.ShowOperationBar(operationBar_);
}

void RunSequencer::StepScriptBar() {
  scriptBar_.Step();
  panel_.ShowScriptBar(scriptBar_);
}

void RunSequencer::ApplyManualSelection() {
  if (!panel_.ManualSelected()) return;
  const ComponentSelection ticks = panel_.Selection();
  for (int32_t k = 0; k <= 5; ++k) {
    const bool ticked = k < kFirstProm ? ticks.keyb : (k == kFirstProm ? ticks.prom1 : ticks.prom2);
    if (!ticked) Skip(k, SkipReason::Manual);
  }
}

void RunSequencer::InstVersionSame(TGestionnaire&, int32_t component) {
  if (!panel_.AutoSelected()) return;
  if (component >= kFirstProm) {
    Skip(component, SkipReason::Auto);
  } else {
    for (int32_t bank = 0; bank < kFirstProm; ++bank) Skip(bank, SkipReason::Auto);
  }
}

void RunSequencer::Skip(int32_t component, SkipReason reason) {
  const int lines = SkipComponent(scriptLines_, component);
  if (listener_) listener_->ComponentSkipped(component, reason, lines);
}
