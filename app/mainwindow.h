#pragma once
// TMainFich: the operator window. It owns the run sequencer (and through it the link, the
// managers and the script), the About box and the component selection dialog, and shows what
// the sequencer tells it through OperatorPanel. Its slots only forward clicks: no run logic
// lives here. GUI thread only.

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

  // Writes the status log's text to `path`; false, with a box saying why, when it cannot.
  bool SaveLog(const QString& path);

  // What Port menu item `number` (1..9) opens, for its tooltip. By default the system's COM
  // mapping, or the device setup.resolvePort gives when it was set.
  using PortDescriber = std::function<ComPortInfo(unsigned number)>;
  void SetPortDescriber(PortDescriber describe) { describePort_ = std::move(describe); }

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
  // A modal box with the error icon and one OK button ("ErrorBox").
  // The box and the log keep to the message; the detail is for panels with room for it.
  void ShowError(const std::string& message, const std::string& detail) override;
  // A box with the error icon and one OK button ("LinkErrorBox") that returns once closed but
  // leaves the window usable meanwhile, so the operator can stop the run that keeps retrying.
  void ShowLinkError(const std::string& message, const std::string& reason,
                     const std::optional<RunPlace>& lostDuring) override;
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
  void RefreshPortTips();
  void UpdateTitle(uint32_t id);

  void MManualClick();
  void AboutClick();
  void FormClose();
  // The log's context menu: the usual items, "Save log…", and where run records go.
  void ShowLogMenu(const QPoint& at);
  void SaveLogClick();

  PortDescriber describePort_;
  std::unique_ptr<RunObserver> observer_;  // outlives the sequencer, which reports to it
  std::unique_ptr<RunSequencer> sequencer_;
  TCompSelDlg* compSelDlg_ = nullptr;
  TAboutBox* aboutBox_ = nullptr;

  QPlainTextEdit* memoStatus_ = nullptr;
  QProgressBar* operationBar_ = nullptr;
  QProgressBar* scriptBar_ = nullptr;
  QPushButton* readId_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* quit_ = nullptr;
  QMenu* port1_ = nullptr;
  QMenu* program1_ = nullptr;
  QMenu* speed1_ = nullptr;
  std::vector<QAction*> comItems_;  // Com 1 .. Com 9
  QAction* mAuto_ = nullptr;
  QAction* mManual_ = nullptr;
  QAction* fast_ = nullptr;
  QAction* slow_ = nullptr;
  QAction* saveLog_ = nullptr;     // in the log's context menu
  QAction* runRecords_ = nullptr;  // there too: where run records go (not clickable)

  bool readIdVisible_ = false;
  std::string startCaption_;
  QString title_;
  std::vector<QWidget*> openModals_;  // boxes and dialogs whose loop is running, innermost last
  bool closePending_ = false;
  bool closed_ = false;
  bool exposeWatched_ = false;
};
