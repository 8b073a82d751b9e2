#include "app/mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

#include "app/about.h"
#include "app/compdlg.h"
#include "app/openupdatedialog.h"
#include "app/rememberedupdate.h"
#include "app/runendtext.h"
#include "app/verdictview.h"
#include "app/windowtitle.h"
#include "history/location.h"
#include "link/portuse.h"
#include "managers/scriptline.h"
#include "sequencer/nextstep.h"

namespace {

// The verdict's row under the log moves the bars and buttons down by its height.
constexpr int kVerdictTop = 118;
constexpr int kVerdictHeight = 50;
constexpr int kBelowVerdict = kVerdictHeight + 6;
constexpr int kClientWidth = 528;
constexpr int kClientHeight = 223 + kBelowVerdict;
constexpr int kComItems = 9;
constexpr const char* kErrorBoxTitle = "Error";

// The system's 8-bit texts (messages, paths) as Qt shows them.
QString Shown(const std::string& text) {
  return QString::fromLocal8Bit(text);
}

void ShowBar(QProgressBar* widget, const ProgressBar& bar) {
  // A Qt bar whose minimum equals its maximum turns into a busy indicator that animates for
  // ever; a bar that has no room to move shows as empty or full instead.
  const int max = std::max(bar.max, bar.min + 1);
  if (widget->minimum() != bar.min || widget->maximum() != max) widget->setRange(bar.min, max);
  if (widget->value() != bar.position) widget->setValue(bar.position);
}

QProgressBar* MakeBar(QWidget* parent, const char* name, int top) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setGeometry(22, top, 484, 17);
  QFont font = bar->font();
  font.setPixelSize(12);  // the bar's text inside its 17 pixels
  bar->setFont(font);
  bar->setAlignment(Qt::AlignCenter);
  bar->setTextVisible(false);  // until there is something to measure
  bar->setRange(0, 100);
  bar->setValue(0);
  return bar;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left,
                        int width) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(left, 173 + kBelowVerdict, width, 41);
  return button;
}

// A bar's format takes %p, %v and %m for its numbers: a "%" of the shown text is kept from them.
QString FormatText(QString text) {
  return text.replace('%', QString("%") + QChar(0x2060));  // a word joiner after it
}

// The item's caption with what the system says of its port; the tooltip has the whole.
QString PortCaption(unsigned number, const ComPortInfo& port, const PortUse& use) {
  QString caption = QString("Com &%1").arg(number);
  if (port.source == PortSource::Simulated)
    return caption + QString::fromUtf8(" \u2014 simulated device");
  if (!use.exists) return caption + " (absent)";
  if (!use.Free()) return caption + " (in use)";
  return caption;
}

}  // namespace

// Registers a box or dialog whose own loop runs below the caller, so that a close of the window
// meanwhile can end that loop first and come back once it has returned.
class TMainFich::ModalScope {
 public:
  ModalScope(TMainFich& window, QWidget* modal) : window_(window), modal_(modal) {
    window_.openModals_.push_back(modal_);
  }
  ~ModalScope() {
    auto& open = window_.openModals_;
    open.erase(std::remove(open.begin(), open.end(), modal_), open.end());
    if (open.empty() && window_.closePending_) {
      window_.closePending_ = false;
      QTimer::singleShot(0, &window_, [window = &window_] { window->close(); });
    }
  }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  TMainFich& window_;
  QWidget* modal_;
};

TMainFich::TMainFich(SequencerSetup setup, const RecordOptions& record, QWidget* parent)
    : QMainWindow(parent) {
  if (setup.resolvePort) {
    describePort_ = [resolve = setup.resolvePort](unsigned number) {
      return BarePort(number, resolve(number - 1), PortSource::Given);
    };
  }
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  if (!setup.scriptArgument) defaultScript_ = setup.programFolder + "script.ini";
  askForUpdate_ = [this]() -> std::optional<UpdateChoice> {
    OpenUpdateDialog dialog(this);
    ModalScope scope(*this, &dialog);
    dialog.exec();
    return dialog.Choice();
  };
  BuildControls();
  BuildMenus();  // the About item's caption and Com 1 selected

  observer_ = std::make_unique<RunObserver>(
      record, [this](const std::string& problem) { AddLogLine("Warning: " + Shown(problem)); });
  const std::string& folder = observer_->RecordFolder();
  runRecords_->setText(folder.empty() ? QString("Run records: off")
                                      : "Run records: " + Shown(folder));
  openFolder_ = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  connect(runRecords_, &QAction::triggered, this, [this] {
    const QString records = Shown(observer_->RecordFolder());
    if (!records.isEmpty() && QFileInfo(records).isDir()) openFolder_(records);
  });
  sequencer_ = std::make_unique<RunSequencer>(*this, std::move(setup));  // link and managers
  sequencer_->SetListener(observer_.get());
  memoStatus_->clear();
  timedLog_.Clear();
  UpdateTitle(sequencer_->ShownDeviceID());
  compSelDlg_ = new TCompSelDlg(this);

  const QFileInfo readIdScript("readid.ini");
  readIdVisible_ = readIdScript.isFile();
  readId_->setVisible(readIdVisible_);
  quit_->setVisible(readIdVisible_);

  mManual_->setChecked(true);  // without showing the dialog
  fast_->trigger();

  aboutBox_ = new TAboutBox(this);

  layout()->setSizeConstraint(QLayout::SetFixedSize);  // not resizable, menu bar included
  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  }
  sequencer_->Start();
}

TMainFich::~TMainFich() {
  FormClose();
}

void TMainFich::BuildControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  QFont font = client->font();
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(16);
  client->setFont(font);
  setCentralWidget(client);

  memoStatus_ = new QPlainTextEdit(client);
  memoStatus_->setObjectName("MemoStatus");
  memoStatus_->setGeometry(22, 8, 484, 105);
  memoStatus_->setReadOnly(true);
  memoStatus_->setUndoRedoEnabled(false);
  memoStatus_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette palette = memoStatus_->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  memoStatus_->setPalette(palette);
  memoStatus_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(memoStatus_, &QWidget::customContextMenuRequested, this, &TMainFich::ShowLogMenu);
  saveLog_ = new QAction("Save log…", this);
  saveLog_->setObjectName("SaveLog");
  connect(saveLog_, &QAction::triggered, this, &TMainFich::SaveLogClick);
  runRecords_ = new QAction(this);
  runRecords_->setObjectName("RunRecords");
  runRecords_->setEnabled(false);  // until the folder exists

  verdict_ = new VerdictView(client);
  verdict_->setObjectName("VerdictView");
  verdict_->setGeometry(22, kVerdictTop, 484, kVerdictHeight);

  operationBar_ = MakeBar(client, "ProgressBar1", 120 + kBelowVerdict);
  scriptBar_ = MakeBar(client, "ProgressBar2", 145 + kBelowVerdict);
  scriptBar_->setFormat("Script: %v of %m steps, %p%");

  readId_ = MakeButton(client, "ReadId", "Read Id", 22, 137);
  start_ = MakeButton(client, "Start", "START", 180, 169);
  quit_ = MakeButton(client, "Quit", "Quit", 369, 137);
  startCaption_ = "START";
  connect(readId_, &QPushButton::clicked, this, [this] {
    BeginRun();
    sequencer_->ReadIdClick();
  });
  connect(start_, &QPushButton::clicked, this, [this] {
    // An installed program has no script of its own: START asks for an update rather than
    // failing on a script.ini that was never there, and plays the one opened.
    if (sequencer_->RunState() == RunSequencer::Idle && NothingToPlay()) {
      OpenUpdateClick();
      if (NothingToPlay()) return;
    }
    BeginRun();
    sequencer_->StartClick();
  });
  connect(quit_, &QPushButton::clicked, this, &QWidget::close);
}

QAction* TMainFich::AddRadioItem(QMenu* menu, QActionGroup* group, const char* name,
                                 const char* caption) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  item->setCheckable(true);
  group->addAction(item);
  return item;
}

void TMainFich::BuildMenus() {
  QMenu* file1 = menuBar()->addMenu("&File");
  file1->setObjectName("File1");
  openUpdate_ = file1->addAction("Open update…");
  openUpdate_->setObjectName("OpenUpdate");
  connect(openUpdate_, &QAction::triggered, this, &TMainFich::OpenUpdateClick);

  port1_ = menuBar()->addMenu("&Port");
  port1_->setObjectName("Port1");
  port1_->setToolTipsVisible(true);
  auto* ports = new QActionGroup(this);
  for (int number = 1; number <= kComItems; ++number) {
    const std::string name = "Com" + std::to_string(number) + "1";
    const std::string caption = "Com &" + std::to_string(number);
    comItems_.push_back(AddRadioItem(port1_, ports, name.c_str(), caption.c_str()));
  }
  // Adapters come and go while the program runs: the items say what they open as the menu
  // opens, which also keeps the system's port list out of the window's start.
  connect(port1_, &QMenu::aboutToShow, this, &TMainFich::RefreshPortTips);

  program1_ = menuBar()->addMenu("&Mode");
  program1_->setObjectName("Program1");
  auto* modes = new QActionGroup(this);
  mAuto_ = AddRadioItem(program1_, modes, "MAuto", "&Auto");
  mManual_ = AddRadioItem(program1_, modes, "MManual", "&Manual");
  connect(mManual_, &QAction::triggered, this, &TMainFich::MManualClick);

  speed1_ = menuBar()->addMenu("&Speed");
  speed1_->setObjectName("Speed1");
  auto* speeds = new QActionGroup(this);
  fast_ = AddRadioItem(speed1_, speeds, "Fast", "Fast");
  slow_ = AddRadioItem(speed1_, speeds, "Slow", "Slow");

  QMenu* about1 = menuBar()->addMenu("&About");
  about1->setObjectName("About1");
  QAction* aboutItem = about1->addAction(QString());
  aboutItem->setObjectName("AboutQPN417Updater1");
  aboutItem->setText(QString::fromLatin1(kProgramName));
  connect(aboutItem, &QAction::triggered, this, &TMainFich::AboutClick);

  comItems_.front()->setChecked(true);
}

void TMainFich::RefreshPortTips() {
  std::vector<ComPortInfo> ports;
  if (describePort_) {
    for (unsigned number = 1; number <= comItems_.size(); ++number) {
      ports.push_back(describePort_(number));
    }
  } else {
    ports = ListComPorts(static_cast<unsigned>(comItems_.size()));
  }
  std::vector<std::string> devices;
  for (const ComPortInfo& port : ports) devices.push_back(port.device);
  const std::vector<PortUse> uses = InspectPorts(devices);  // one look at the system for all
  for (size_t k = 0; k < ports.size() && k < comItems_.size(); ++k) {
    // Marked, not disabled: an absent port may still be chosen, as an adapter may be plugged in
    // before START, and the run waits for it.
    comItems_[k]->setText(PortCaption(static_cast<unsigned>(k + 1), ports[k], uses[k]));
    comItems_[k]->setToolTip(Shown(PortSummary(ports[k], uses[k])));
  }
}

void TMainFich::UpdateTitle(uint32_t id) {
  const QString title = Shown(WindowTitle(id, updateTitle_));
  if (title == title_) return;
  title_ = title;
  setWindowTitle(title);
}

void TMainFich::OpenUpdateClick() {
  if (closed_ || sequencer_->RunState() != RunSequencer::Idle) return;
  const std::optional<UpdateChoice> choice = askForUpdate_();
  if (choice) OpenUpdateChoice(*choice);
}

bool TMainFich::OpenUpdateChoice(const UpdateChoice& choice) {
  const std::optional<std::string> why = TakeUpdate(choice);
  if (!why) return true;
  if (closed_) return false;
  QMessageBox box(QMessageBox::Critical, kErrorBoxTitle, Shown(*why), QMessageBox::Ok, this);
  box.setObjectName("OpenUpdateErrorBox");
  box.setInformativeText(updateOpened_ ? "The update opened before stays open."
                                       : "No update is open.");
  ModalScope scope(*this, &box);
  box.exec();
  return false;
}

void TMainFich::OpenStartUpdate(const std::optional<UpdateChoice>& given,
                                bool scriptOrFolderGiven) {
  std::optional<UpdateChoice> choice = given;
  if (!choice && !scriptOrFolderGiven) choice = RememberedUpdate();
  if (choice) {
    if (const std::optional<std::string> why = TakeUpdate(*choice)) {
      AddLogLine("Not opened: " + Shown(*why));
    }
  }
  if (NothingToPlay()) AddLogLine("No update opened: File > Open update…");
}

std::optional<std::string> TMainFich::TakeUpdate(const UpdateChoice& choice) {
  if (sequencer_->RunState() != RunSequencer::Idle) {
    return "an update is opened between runs, not during one";
  }
  const auto opened = OpenUpdate(choice, trust_);
  if (!opened) return opened.error();
  sequencer_->SetHeldUpdate(opened->held);
  if (!opened->held) sequencer_->SetLooseScript(opened->folder, opened->script);
  updateOpened_ = true;
  updateTitle_ = UpdateTitleText(*opened);
  for (const std::string& line : opened->logLines) AddLogLine(Shown(line));
  UpdateTitle(sequencer_->ShownDeviceID());
  RememberUpdate(
      {opened->held ? opened->held->origin : opened->script, opened->held != nullptr, false});
  return std::nullopt;
}

bool TMainFich::NothingToPlay() const {
  return !updateOpened_ && !defaultScript_.empty() && !QFileInfo(Shown(defaultScript_)).isFile();
}

void TMainFich::MManualClick() {
  ModalScope scope(*this, compSelDlg_);
  compSelDlg_->Execute();  // the sequencer reads the ticks when the next run starts
}

void TMainFich::AboutClick() {
  ModalScope scope(*this, aboutBox_);
  aboutBox_->exec();
}

void TMainFich::ShowLogMenu(const QPoint& at) {
  std::unique_ptr<QMenu> menu(memoStatus_->createStandardContextMenu());
  menu->addSeparator();
  menu->addAction(saveLog_);
  const std::string& records = observer_->RecordFolder();
  runRecords_->setEnabled(!records.empty() && QFileInfo(Shown(records)).isDir());
  menu->addAction(runRecords_);
  menu->exec(memoStatus_->viewport()->mapToGlobal(at));
}

void TMainFich::SaveLogClick() {
  QFileDialog dialog(this, "Save log", QString(), "Text files (*.txt *.log);;All files (*)");
  dialog.setObjectName("SaveLogDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setDefaultSuffix("log");
  dialog.selectFile(SuggestedLogPath());
  {
    ModalScope scope(*this, &dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  }
  SaveLog(dialog.selectedFiles().front());
}

// In the records' folder when there is one, beside the run records it goes with; else at home.
QString TMainFich::SuggestedLogPath() const {
  const QString records = Shown(observer_->RecordFolder());
  const QString folder =
      !records.isEmpty() && QFileInfo(records).isDir() ? records : QDir::homePath();
  const QString port = QString("COM%1").arg(SelectedPort() == 0 ? 1 : SelectedPort());
  return QDir(folder).filePath(SuggestedLogName(port, QDateTime::currentDateTime()));
}

void TMainFich::AddLogLine(const QString& line) {
  timedLog_.Add(line, QTime::currentTime());
  memoStatus_->appendPlainText(line);
}

bool TMainFich::SaveLog(const QString& path) {
  QSaveFile file(path);
  const QByteArray text = timedLog_.Text().toLocal8Bit();
  if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) {
    return true;
  }
  QMessageBox box(QMessageBox::Warning, "Save log",
                  "Cannot save the log to " + path + ": " + file.errorString(), QMessageBox::Ok,
                  this);
  box.setObjectName("SaveLogErrorBox");
  ModalScope scope(*this, &box);
  box.exec();
  return false;
}

void TMainFich::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  UpdateTitle(sequencer_->ShownDeviceID());
  if (!exposeWatched_ && windowHandle() != nullptr) {
    windowHandle()->installEventFilter(this);
    exposeWatched_ = true;
  }
}

bool TMainFich::eventFilter(QObject* watched, QEvent* event) {
  // The title is brought up to date whenever the system has the window painted anew (shown,
  // uncovered, restored), not when a control inside it changes: the identifier of a finished
  // run stays in the title until then.
  if (event->type() == QEvent::Expose && watched == windowHandle()) {
    UpdateTitle(sequencer_->ShownDeviceID());
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainFich::closeEvent(QCloseEvent* event) {
  if (!openModals_.empty()) {
    // A box or dialog runs its loop below us, possibly inside a run step: end it and close once
    // it has returned, so the step finishes before the link is stopped.
    closePending_ = true;
    for (QWidget* modal : openModals_) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TMainFich::FormClose() {
  if (closed_) return;
  closed_ = true;
  sequencer_->Shutdown();  // timer, link asked to close, worker stopped and waited for
  observer_->Finish();     // the trace's last lines written out
}

void TMainFich::SetStartCaption(const std::string& caption) {
  if (caption == startCaption_) return;
  startCaption_ = caption;
  start_->setText(Shown(caption));
  running_ = caption == "STOP";
  operationLabel_.clear();
  operationBar_->setTextVisible(running_);  // an idle bar at 0 has nothing to measure
  RefreshOperationLabel();
}

void TMainFich::SetQuitEnabled(bool enabled) {
  if (quit_->isEnabled() != enabled) quit_->setEnabled(enabled);
}

void TMainFich::SetReadIdEnabled(bool enabled) {
  if (readId_->isEnabled() != enabled) readId_->setEnabled(enabled);
}

void TMainFich::SetPortAndModeMenusEnabled(bool enabled) {
  for (QMenu* menu : {port1_, program1_}) {
    if (menu->menuAction()->isEnabled() != enabled) menu->menuAction()->setEnabled(enabled);
  }
  if (openUpdate_->isEnabled() != enabled) openUpdate_->setEnabled(enabled);  // between runs
}

void TMainFich::SetSpeedMenuEnabled(bool enabled) {
  if (speed1_->menuAction()->isEnabled() != enabled) speed1_->menuAction()->setEnabled(enabled);
}

void TMainFich::ShowOperationBar(const ProgressBar& bar) {
  ShowBar(operationBar_, bar);
  RefreshOperationLabel();
}

void TMainFich::ShowScriptBar(const ProgressBar& bar) {
  ShowBar(scriptBar_, bar);
  if (!scriptBar_->isTextVisible()) scriptBar_->setTextVisible(true);
}

void TMainFich::AppendLog(const std::string& line) {
  AddLogLine(Shown(line));
  RefreshOperationLabel();
}

void TMainFich::RefreshOperationLabel() {
  if (!running_) return;
  // The line under way is known once a manager works on it; the status step as soon as it is
  // logged, which may be a tick before.
  const RunPlace place = sequencer_->Place();
  const std::string file = ParseScriptLine(place.command).file;
  QString label = Shown(place.status);
  if (!file.empty()) label = Shown(file) + ": " + label;
  if (label == operationLabel_) return;
  operationLabel_ = label;
  operationBar_->setFormat(FormatText(label) + "  %p%");
}

void TMainFich::ShowDeviceId(uint32_t id) {
  UpdateTitle(id);
}

void TMainFich::ShowError(const std::string& message, const std::string&) {
  if (closed_) return;
  ShowVerdict();  // the run has ended: its facts are final
  QMessageBox box(QMessageBox::Critical, kErrorBoxTitle, Shown(message), QMessageBox::Ok, this);
  box.setObjectName("ErrorBox");
  box.setInformativeText(Shown(ErrorBoxAdvice(message, observer_->LastRun())));
  ModalScope scope(*this, &box);
  box.exec();
}

void TMainFich::ShowLinkError(const std::string& message, const std::string& reason,
                              const std::optional<RunPlace>& lostDuring) {
  if (closed_) return;
  QMessageBox box(QMessageBox::Critical, kErrorBoxTitle, Shown(message), QMessageBox::Ok, this);
  box.setObjectName("LinkErrorBox");
  const std::string_view next = lostDuring ? NextStepAfterLostDevice() : NextStep(message);
  const std::string advice = AdviceSentence(next);
  box.setInformativeText(Shown(reason.empty() ? advice : reason + "\n\n" + advice));
  box.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  ModalScope scope(*this, &box);
  box.show();
  loop.exec();
}

void TMainFich::RunEnded(bool) {
  ShowVerdict();
  const RunFacts& facts = observer_->LastRun();
  if (history_ && facts.started && facts.ended && facts.startedAt != previousRunStart_) {
    history_->Add(facts, observer_->RecordPath());
  }
}

void TMainFich::KeepRunHistory(const std::optional<std::string>& commandLine) {
  const HistoryFolders folders = DefaultHistoryFolders();
  const auto location = ChooseHistoryDatabase(commandLine, folders);
  if (!location) {
    AddLogLine("Warning: the run history is not kept: " + Shown(location.error()));
    return;
  }
  // The writer warns on its own thread; the log is the GUI thread's.
  history_ = std::make_unique<HistoryWriter>(
      *location, PendingFolder(folders), [this](const std::string& problem) {
        QMetaObject::invokeMethod(
            this, [this, problem] { AddLogLine("Warning: " + Shown(problem)); },
            Qt::QueuedConnection);
      });
}

void TMainFich::BeginRun() {
  if (sequencer_->RunState() != RunSequencer::Idle) return;  // the click is a STOP
  previousRunStart_ = observer_->LastRun().startedAt;
  verdict_->Clear();
}

void TMainFich::ShowVerdict() {
  const RunFacts& facts = observer_->LastRun();
  if (facts.started && facts.ended && facts.startedAt != previousRunStart_) {
    verdict_->Show(facts);
    return;
  }
  RunFacts stoppedEarly;  // STOP before the run had begun: nothing was sent
  stoppedEarly.started = stoppedEarly.ended = true;
  stoppedEarly.outcome = RunOutcome::Stopped;
  verdict_->Show(stoppedEarly);
}

unsigned TMainFich::SelectedPort() const {
  for (size_t i = 0; i < comItems_.size(); ++i) {
    if (comItems_[i]->isChecked()) return static_cast<unsigned>(i + 1);
  }
  return 0;
}

bool TMainFich::SlowSelected() const {
  return slow_->isChecked();
}

bool TMainFich::AutoSelected() const {
  return mAuto_->isChecked();
}

bool TMainFich::ManualSelected() const {
  return mManual_->isChecked();
}

ComponentSelection TMainFich::Selection() const {
  return compSelDlg_->Selection();
}
