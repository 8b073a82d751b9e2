/*
 * Stands in for the operator panel: every setter the sequencer calls stores its value in a public
 * field, and every question it asks is answered from a public choice field that the test sets
 * before the run. Calls that can repeat add one entry to a list, so a test can check both what was
 * shown and how many times. Nothing is drawn; the sequencer only ever sees these recorded values.
 */
#pragma once
// An operator panel that records what the sequencer shows and answers its questions with the
// choices the test sets.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sequencer/operatorpanel.h"

class RecordingPanel : public OperatorPanel {
 public:
  void SetStartCaption(const std::string& caption) override { startCaption = caption; }
  void SetQuitEnabled(bool enabled) override { quitEnabled = enabled; }
  void SetReadIdEnabled(bool enabled) override { readIdEnabled = enabled; }
  void SetPortAndModeMenusEnabled(bool enabled) override { portAndModeEnabled = enabled; }
  void SetSpeedMenuEnabled(bool enabled) override { speedEnabled = enabled; }
  void ShowOperationBar(const ProgressBar& bar) override { operationBar = bar; }
  void ShowScriptBar(const ProgressBar& bar) override { scriptBar = bar; }
  void AppendLog(const std::string& line) override { log.push_back(line); }
  void ShowDeviceId(uint32_t id) override { deviceIds.push_back(id); }
  void ShowError(const std::string& message, const std::string& detail) override {
    errorBoxes.push_back(message);
    errorDetails.push_back(detail);
  }
  void ShowLinkError(const std::string& message, const std::string&,
                     const std::optional<RunPlace>& lostDuring) override {
    linkErrors.push_back(message);
    linksLostDuring.push_back(lostDuring);
    // The message and the place are recorded before the hook runs, so a hook that looks at
    // linkErrors already sees this box; when no hook is set, nothing else happens.
    if (whileLinkErrorShown) whileLinkErrorShown();  // the operator, before closing the box
  }
  // One entry per finished run, true when it completed, so tests wait for this list to be
  // non-empty and then compare it with {true} or {false}.
  void RunEnded(bool completed) override { ended.push_back(completed); }

  bool ReadIdVisible() const override { return readIdVisible; }
  unsigned SelectedPort() const override { return port; }
  bool SlowSelected() const override { return slow; }
  bool AutoSelected() const override { return autoMode; }
  // Both mode questions read the same field, so exactly one of Auto and Manual is selected at any
  // time.
  bool ManualSelected() const override { return !autoMode; }
  ComponentSelection Selection() const override { return selection; }

  // Choices.
  bool readIdVisible = true;
  unsigned port = 1;
  bool slow = false;
  bool autoMode = false;
  ComponentSelection selection;
  std::function<void()> whileLinkErrorShown;

  // What was shown.
  std::string startCaption;
  bool quitEnabled = false;
  bool readIdEnabled = false;
  bool portAndModeEnabled = false;
  bool speedEnabled = false;
  ProgressBar operationBar;
  ProgressBar scriptBar;
  std::vector<std::string> log;
  std::vector<uint32_t> deviceIds;
  std::vector<std::string> errorBoxes;
  std::vector<std::string> errorDetails;  // beside each box
  std::vector<std::string> linkErrors;
  std::vector<std::optional<RunPlace>> linksLostDuring;  // beside each link box
  std::vector<bool> ended;
};
