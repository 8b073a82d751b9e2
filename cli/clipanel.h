#pragma once
// The operator panel of updater-cli: the status log goes to standard output, one line per log
// line; the progress bars go to standard error while it is a terminal; the error box's message,
// followed by its detail ("message: detail"), is the last line on standard error but for what
// the device now holds, prefixed "error: ": it waits for PrintError(), once the run's records and
// report are written and their warnings said. A port lost during the run is said before the link's message. For a station
// (--station-child) the three go to standard output as the station channel's events instead
// (stationchannel.h), the bars as whole percents, sent when one changes. A standard output
// that no longer takes lines (its reader is gone) is left alone; the run goes on.
//
// Only a run's status lines are shown: the sequencer's idle look before START ("Click on button
// START ...") is the window's. A run's lines wait until its port opened or failed to, so that
// the device the run opened is said before anything else of the run ("COM3 = /dev/ttyUSB0").

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/clioptions.h"
#include "sequencer/operatorpanel.h"

class CliPanel : public OperatorPanel {
 public:
  // `endRun` is called once the run is over, with the exit status (0 completed, 1 error).
  CliPanel(const CliOptions& options, std::function<void(int status)> endRun);

  void SetStartCaption(const std::string&) override {}
  void SetQuitEnabled(bool) override {}
  void SetReadIdEnabled(bool) override {}
  void SetPortAndModeMenusEnabled(bool) override {}
  void SetSpeedMenuEnabled(bool) override {}
  void ShowOperationBar(const ProgressBar& bar) override;
  void ShowScriptBar(const ProgressBar& bar) override;
  void AppendLog(const std::string& line) override;
  void ShowDeviceId(uint32_t) override {}
  void ShowError(const std::string& message, const std::string& detail) override;
  void ShowLinkError(const std::string& message, const std::string& reason,
                     const std::optional<RunPlace>& lostDuring) override;
  void RunEnded(bool completed) override;

  bool ReadIdVisible() const override { return false; }
  unsigned SelectedPort() const override { return options_.portNumber; }
  bool SlowSelected() const override { return options_.slow; }
  bool AutoSelected() const override { return options_.autoMode; }
  bool ManualSelected() const override { return !options_.autoMode; }
  ComponentSelection Selection() const override { return options_.selection; }

  // The run begins (after the idle look): its status lines are held until PortKnown().
  void RunStarting();
  // The run's port opened (`portLine` says which device) or could not be opened (`portLine`
  // empty): `portLine`, then the lines held, then every line as it comes.
  void PortKnown(const std::string& portLine);
  // The run is over: the lines still held go out; until the next RunStarting() none is shown.
  void RunOver();

  // Clears the progress line from the terminal.
  void ClearProgress();
  // Prints the error line shown last, if it is not printed yet, and after it `holds` (what each
  // component of the device holds now) when not empty.
  void PrintError(const std::string& holds = {});
  // The message last shown as the error line; empty when none.
  const std::string& LastError() const { return lastError_; }

 private:
  enum class LogState : uint8_t { Idle, HeldForPort, Shown };

  void ShowStatusLine(const std::string& line);
  void WriteStatusLine(const std::string& line);
  void DrawProgress();
  void SendProgress();

  CliOptions options_;
  std::function<void(int)> endRun_;
  bool progressOnTerminal_;
  bool progressShown_ = false;
  bool statusOutputOpen_ = true;  // false once standard output refused a line
  ProgressBar operation_;
  ProgressBar script_;
  LogState logState_ = LogState::Idle;
  std::vector<std::string> heldLines_;
  std::string lastError_;
  bool errorPending_ = false;  // lastError_ is still to be printed
  int sentOperation_ = -1;     // the percents last sent to the station
  int sentScript_ = -1;
};
