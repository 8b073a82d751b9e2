#pragma once
// A run sequencer in a temporary program folder, talking through the real link to a simulated
// device on a pseudo-terminal, driven by the test's Qt event loop. The tests that derive from it
// set their own time limits.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording_panel.h"
#include "sequencer/runsequencer.h"
#include "sim/ptyserver.h"
#include "support/temp_folder.h"

inline constexpr const char* kIdle = "Click on button START to begin program operation";
inline constexpr const char* kHandshake = "Start the device while pushing the ENTER button";
inline constexpr const char* kCompleted = "Program operation completed";

class SequencerFixture : public ::testing::Test {
 protected:
  void StartDevice(sim::DeviceOptions options = {}) {
    device_ = std::make_unique<sim::PtyServer>(options);
    std::string error;
    ASSERT_TRUE(device_->Start(&error)) << error;
  }

  // The sequencer runs `scriptName` from the folder; its port is the device's slave side (or
  // what `resolvePort_` says, when set), made by `makePort_` when set. `clock_` times the
  // managers' pauses.
  void MakeSequencer(const std::string& scriptName = "script.ini") {
    SequencerSetup setup;
    setup.programFolder = folder_.Path();
    setup.scriptArgument = folder_.Path() + scriptName;
    setup.clock = clock_;
    const std::string path = device_ ? device_->SlavePath() : "/nonexistent/port";
    setup.resolvePort = resolvePort_ ? resolvePort_ : [path](unsigned) { return path; };
    setup.makePort = makePort_;
    sequencer_ = std::make_unique<RunSequencer>(panel_, setup);
  }

  void Script(const std::vector<std::string>& lines) { folder_.Write("script.ini", lines); }

  // The run as the operator starts it: the idle look, START, then the timer.
  void Start() {
    sequencer_->RunStep();
    sequencer_->StartClick();
    sequencer_->Start();
  }

  // Lets the event loop run until `done` holds or `limit` passes; gives `done`.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
  }
  bool RunToEnd() {
    return RunUntil([this] { return !panel_.ended.empty(); });
  }
  bool Logged(const std::string& line) const {
    return std::find(panel_.log.begin(), panel_.log.end(), line) != panel_.log.end();
  }
  // Idle again with the idle look: an idle step has run since the run logged anything (it
  // resets the managers and closes the link).
  bool BackToIdle() {
    return RunUntil([this] {
      return sequencer_->RunState() == RunSequencer::Idle && !panel_.log.empty() &&
             panel_.log.back() == kIdle;
    });
  }

  // The sequencer and the device go before the fixture's members do, while a derived fixture's
  // time limit still watches: stopping the link's worker is one more thing that could hang.
  void TearDown() override {
    sequencer_.reset();
    device_.reset();
  }

  TempFolder folder_;
  RecordingPanel panel_;
  MillisecondClock clock_ = SteadyMilliseconds;
  std::function<std::string(unsigned)> resolvePort_;
  ComThread::PortFactory makePort_;  // empty: a QtSerialPort
  std::unique_ptr<sim::PtyServer> device_;
  std::unique_ptr<RunSequencer> sequencer_;
};
