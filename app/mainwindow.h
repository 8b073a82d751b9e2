#pragma once
// TMainFich: the operator window. It owns the run sequencer (and through it the link, the
// managers and the script), the About box and the component selection dialog, and shows what
// the sequencer tells it through OperatorPanel. Its slots only forward clicks: no run logic
// lives here. GUI thread only.

#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/timedlog.h"
#include "app/updatechoice.h"
#include "history/historywriter.h"
#include "link/comports.h"
#include "record/recordoptions.h"
#include "record/runobserver.h"
#include "sequencer/operatorpanel.h"
#include "sequencer/runsequencer.h"

class QAction;
class QActionGroup;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TAboutBox;
class TCompSelDlg;
class VerdictView;

class TMainFich : public QMainWindow, public OperatorPanel {
  Q_OBJECT

 public:
  // Builds the window and everything a run needs, in the order the program always has (menus,
  // link and managers, log, title, dialogs, Read Id and Quit, Manual, Fast), then starts the
  // sequencer's 10 ms tick. Read Id and Quit are shown only when a file "readid.ini" is in the
  // working directory now; that holds for the window's whole life. `record` says where run
  // records go and whether the wire is traced; a record that cannot be written adds one warning
  // line to the log.
  TMainFich(SequencerSetup setup, const RecordOptions& record, QWidget* parent = nullptr);
  ~TMainFich() override;

  RunSequencer& Sequencer() { return *sequencer_; }

  // Writes the status log's lines to `path`, each after the time it was added
  // ("14:03:22.087 Erase Bank0"); false, with a box saying why, when it cannot.
  bool SaveLog(const QString& path);

  // Opens the run records' folder for the log menu's item that names it. By default the
  // desktop's file manager (QDesktopServices).
  using FolderOpener = std::function<void(const QString& folder)>;
  void SetFolderOpener(FolderOpener open) { openFolder_ = std::move(open); }

  // What Port menu item `number` (1..9) opens, for its tooltip. By default the system's COM
  // mapping, or the device setup.resolvePort gives when it was set.
  using PortDescriber = std::function<ComPortInfo(unsigned number)>;
  void SetPortDescriber(PortDescriber describe) { describePort_ = std::move(describe); }

  // File > Open update… asks the operator through this; by default OpenUpdateDialog. Gives
  // nothing when the operator cancels.
  using UpdateAsker = std::function<std::optional<UpdateChoice>()>;
  void SetUpdateAsker(UpdateAsker ask) { askForUpdate_ = std::move(ask); }
  // The keys packages are verified against, besides the machine's and the user's; set it before
  // OpenStartUpdate.
  void SetUpdateTrust(UpdateTrust trust) { trust_ = std::move(trust); }
  // From now on every run that ends goes into the run history: the database `commandLine`
  // (--history-db) names, else the one the configuration chooses. A database that cannot be
  // chosen or is down costs a warning in the log, never the run. Off until called.
  void KeepRunHistory(const std::optional<std::string>& commandLine);
  // Opens `choice` as File > Open update… does once it is picked, while idle: a package is
  // verified at once; taken, the next START plays it, the log says what it is and the title
  // shows its release and signer, and it is remembered for the next start. Refused, a box
  // ("OpenUpdateErrorBox") says why and nothing changes. Gives whether it was taken.
  bool OpenUpdateChoice(const UpdateChoice& choice);
  // At start: `given` (--package) when there is one; otherwise, unless the command line named a
  // script or a folder, the update opened last time, verified again. One not opened now is
  // named in the log with the reason. With nothing for START to play, the log says how to open
  // an update.
  void OpenStartUpdate(const std::optional<UpdateChoice>& given, bool scriptOrFolderGiven);

  // OperatorPanel. Setters do nothing when the control already shows the value.
  void SetStartCaption(const std::string& caption) override;
  void SetQuitEnabled(bool enabled) override;
  void SetReadIdEnabled(bool enabled) override;
  void SetPortAndModeMenusEnabled(bool enabled) override;
  void SetSpeedMenuEnabled(bool enabled) override;
  void ShowOperationBar(const ProgressBar& bar) override;
  void ShowScriptBar(const ProgressBar& bar) override;
  void AppendLog(const std::string& line) override;
  void ShowDeviceId(uint32_t id) override;
  // A modal box with the error icon and one OK button ("ErrorBox"), shown with the run's
  // verdict already under the log. The box and the log keep to the message; the detail is for
  // panels with room for it. Below the message the box says what to do next, where the program
  // knows, and what the device holds now.
  void ShowError(const std::string& message, const std::string& detail) override;
  // A box with the error icon and one OK button ("LinkErrorBox") that returns once closed but
  // leaves the window usable meanwhile, so the operator can stop the run that keeps retrying.
  // Below the message: the system's reason, then what to do next.
  void ShowLinkError(const std::string& message, const std::string& reason,
                     const std::optional<RunPlace>& lostDuring) override;
  // Shows the verdict on the run under the log.
  void RunEnded(bool completed) override;
  bool ReadIdVisible() const override { return readIdVisible_; }
  unsigned SelectedPort() const override;
  bool SlowSelected() const override;
  bool AutoSelected() const override;
  bool ManualSelected() const override;
  ComponentSelection Selection() const override;

 protected:
  // Closing ends the program: the sequencer is shut down (timer, link, worker). While a box or
  // dialog of this window runs its own loop, the close is put off until that loop has returned.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class ModalScope;

  void BuildControls();
  void BuildMenus();
  QAction* AddRadioItem(QMenu* menu, QActionGroup* group, const char* name, const char* caption);
  // The Port menu's items say what each opens: the simulated device by name, an absent or
  // held port marked; the tooltips say it in full.
  void RefreshPortTips();
  void UpdateTitle(uint32_t id);

  void OpenUpdateClick();
  // Takes the update, or gives why it is not opened.
  std::optional<std::string> TakeUpdate(const UpdateChoice& choice);
  // No update is open, no script was named, and the program folder has no script.ini.
  bool NothingToPlay() const;

  void MManualClick();
  void AboutClick();
  void FormClose();
  // The log's context menu: the usual items, "Save log…", and where run records go.
  void ShowLogMenu(const QPoint& at);
  void SaveLogClick();
  QString SuggestedLogPath() const;
  void AddLogLine(const QString& line);

  // START or Read Id while idle: the last verdict goes.
  void BeginRun();
  void ShowVerdict();
  // The operation bar names the file the current line writes, or the status step.
  void RefreshOperationLabel();

  UpdateAsker askForUpdate_;
  UpdateTrust trust_;
  std::string defaultScript_;  // what START runs when no script was named nor update opened
  bool updateOpened_ = false;
  std::string updateTitle_;

  PortDescriber describePort_;
  FolderOpener openFolder_;
  std::unique_ptr<RunObserver> observer_;  // outlives the sequencer, which reports to it
  std::unique_ptr<HistoryWriter> history_;  // none until KeepRunHistory
  std::unique_ptr<RunSequencer> sequencer_;
  TCompSelDlg* compSelDlg_ = nullptr;
  TAboutBox* aboutBox_ = nullptr;

  QPlainTextEdit* memoStatus_ = nullptr;
  QProgressBar* operationBar_ = nullptr;
  QProgressBar* scriptBar_ = nullptr;
  VerdictView* verdict_ = nullptr;
  TimedLog timedLog_;
  QPushButton* readId_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* quit_ = nullptr;
  QAction* openUpdate_ = nullptr;
  QMenu* port1_ = nullptr;
  QMenu* program1_ = nullptr;
  QMenu* speed1_ = nullptr;
  std::vector<QAction*> comItems_;  // Com 1 .. Com 9
  QAction* mAuto_ = nullptr;
  QAction* mManual_ = nullptr;
  QAction* fast_ = nullptr;
  QAction* slow_ = nullptr;
  QAction* saveLog_ = nullptr;     // in the log's context menu
  QAction* runRecords_ = nullptr;  // there too: where run records go; opens the folder

  bool readIdVisible_ = false;
  std::string startCaption_;
  bool running_ = false;  // the START button reads STOP
  // The start of the run before the one under way: a run stopped before it began leaves the
  // facts of the one before, which are not its own.
  std::chrono::system_clock::time_point previousRunStart_{};
  QString operationLabel_;
  QString title_;
  std::vector<QWidget*> openModals_;  // boxes and dialogs whose loop is running, innermost last
  bool closePending_ = false;
  bool closed_ = false;
  bool exposeWatched_ = false;
};
