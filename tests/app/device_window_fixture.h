#pragma once
// The window in a temporary folder, running the folder's script.ini against a simulated device
// on a pseudo-terminal, its run records in the folder's runs/, under a time limit. The current
// folder is the temporary one, where no "readid.ini" lies.

#include <QDir>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "sim/ptyserver.h"
#include "support/temp_folder.h"
#include "support/time_limit.h"

inline constexpr const char* kWindowIdle = "Click on button START to begin program operation";

class DeviceWindowTest : public ::testing::Test {
 protected:
  explicit DeviceWindowTest(std::chrono::seconds limit = std::chrono::seconds(60))
      : limit_(limit) {}

  void SetUp() override {
    watchdog_ = std::make_unique<TimeLimit>(limit_);
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(folder_.Path()));
  }
  void TearDown() override {
    window_.reset();  // before the device, or the link would see its port vanish
    device_.reset();
    QDir::setCurrent(previousDir_);
    watchdog_.reset();
  }

  void StartDevice(sim::DeviceOptions options = {}) {
    device_ = std::make_unique<sim::PtyServer>(options);
    std::string error;
    ASSERT_TRUE(device_->Start(&error)) << error;
  }

  // The window for `script` and the device, not shown yet.
  TMainFich& MakeWindow(const std::vector<std::string>& script) {
    folder_.Write("script.ini", script);
    SequencerSetup setup;
    setup.programFolder = folder_.Path();
    setup.scriptArgument = folder_.Path() + "script.ini";
    setup.resolvePort = [device = device_->SlavePath()](unsigned) { return device; };
    RecordOptions record;
    record.recordDir = folder_.Path() + "runs";
    window_ = std::make_unique<TMainFich>(std::move(setup), record);
    return *window_;
  }
  // The window shown, with its idle look.
  void ShowWindow() {
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Log().endsWith(kWindowIdle); }, 5000))
        << Log().toStdString();
  }

  QString Log() const { return window_->findChild<QPlainTextEdit*>("MemoStatus")->toPlainText(); }

  const std::chrono::seconds limit_;
  std::unique_ptr<TimeLimit> watchdog_;
  TempFolder folder_;
  QString previousDir_;
  std::unique_ptr<sim::PtyServer> device_;
  std::unique_ptr<TMainFich> window_;
};
