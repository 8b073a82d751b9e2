#pragma once
// What the run sequencer needs of the operator's controls. The window implements it with
// widgets, updater-cli with standard output and error, the tests with a recorder. Every call
// comes on the GUI thread, from within a sequencer step or a link notification.

#include <cstdint>
#include <optional>
#include <string>

#include "sequencer/progressbar.h"
#include "sequencer/runplace.h"

// The ticks of the component selection dialog.
struct ComponentSelection {
  bool keyb = true;   // "Keyb 306/293": the keyboard controller's banks 0 to 3
  bool prom1 = true;  // "Prom 1": component 4
  bool prom2 = true;  // "Prom 2": component 5
};

class OperatorPanel {
 public:
  virtual ~OperatorPanel() = default;

  // Controls the sequencer sets. Setting a control to the value it has must be cheap: the idle
  // step repeats its settings every tick.
  virtual void SetStartCaption(const std::string& caption) = 0;
  virtual void SetQuitEnabled(bool enabled) = 0;
  virtual void SetReadIdEnabled(bool enabled) = 0;  // called only while ReadIdVisible()
  virtual void SetPortAndModeMenusEnabled(bool enabled) = 0;
  virtual void SetSpeedMenuEnabled(bool enabled) = 0;
  virtual void ShowOperationBar(const ProgressBar& bar) = 0;
  virtual void ShowScriptBar(const ProgressBar& bar) = 0;
  // Appends one line to the status log (the sequencer has already dropped repeats).
  virtual void AppendLog(const std::string& line) = 0;
  // The device identifier changed: the window repaints its title, which shows it.
  virtual void ShowDeviceId(uint32_t id) = 0;
  // The error box: modal, one OK button, returns when the operator has closed it. `detail` says
  // more where it is known (the script line in question, the command the device refused, the
  // bits that differ, the tool that prepares a file); empty otherwise. The box and the log keep
  // to `message`; a panel with room for more (updater-cli) shows the detail after it.
  virtual void ShowError(const std::string& message, const std::string& detail) = 0;
  // The link's box for a port that cannot be opened; `reason` is the system's explanation.
  // Modal like ShowError; the link tries again after it returns while the run still wants it.
  // `lostDuring`: the port had been open and its device went away; where the run stood then.
  virtual void ShowLinkError(const std::string& message, const std::string& reason,
                             const std::optional<RunPlace>& lostDuring) = 0;
  // A run has ended: after "Program operation completed" (completed), after the error box was
  // closed, or when the operator stopped it (not completed). Once per run.
  virtual void RunEnded(bool completed) { (void)completed; }

  // Choices the sequencer reads.
  virtual bool ReadIdVisible() const = 0;
  virtual unsigned SelectedPort() const = 0;  // the ticked Com item's number; 0 when none
  virtual bool SlowSelected() const = 0;
  virtual bool AutoSelected() const = 0;
  virtual bool ManualSelected() const = 0;
  virtual ComponentSelection Selection() const = 0;
};
