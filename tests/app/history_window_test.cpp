// The window's runs in the run history: a run through the window lands in a SQLite history of
// the test's own; a history that cannot be opened is a warning in the log, and the run is as it
// would have been.

#include <QDateTime>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "history/database.h"
#include "history/query.h"
#include "sim/demofiles.h"
#include "sim/ptyserver.h"
#include "support/temp_folder.h"
#include "support/time_limit.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kWindowIdle = "Click on button START to begin program operation";
constexpr const char* kRunCompleted = "Program operation completed";

class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watchdog_ = std::make_unique<TimeLimit>(60s);
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(folder_.Path()));  // no "readid.ini" here
    // Runs that wait for their database wait in the test's own state folder.
    previousState_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state_.Path()));
    previousConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(state_.Path() + "config"));
    device_ = std::make_unique<sim::PtyServer>(sim::DeviceOptions{});
    std::string error;
    ASSERT_TRUE(device_->Start(&error)) << error;
    folder_.Write("keyb0.hex", HexImage(0x0000, 64, 2));
    folder_.Write("script.ini", {"P0 keyb0.hex"});
  }
  void TearDown() override {
    window_.reset();  // before the device, or the link would see its port vanish
    device_.reset();
    qputenv("XDG_STATE_HOME", previousState_);
    qputenv("XDG_CONFIG_HOME", previousConfig_);
    QDir::setCurrent(previousDir_);
    watchdog_.reset();
  }

  // The window with its history in `database`, one run made and ended.
  void RunOnce(const std::string& database) {
    SequencerSetup setup;
    setup.programFolder = folder_.Path();
    setup.scriptArgument = folder_.Path() + "script.ini";
    setup.resolvePort = [device = device_->SlavePath()](unsigned) { return device; };
    RecordOptions record;
    record.recordDir = folder_.Path() + "runs";
    window_ = std::make_unique<TMainFich>(std::move(setup), record);
    window_->KeepRunHistory(database);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().endsWith(kWindowIdle); }, 5000));
    window_->findChild<QPushButton*>("Start")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Log().contains(kRunCompleted) && Log().endsWith(kWindowIdle); }, 30000))
        << Log().toStdString();
  }

  QString Log() const { return window_->findChild<QPlainTextEdit*>("MemoStatus")->toPlainText(); }

  std::unique_ptr<TimeLimit> watchdog_;
  TempFolder folder_;
  TempFolder state_;
  QString previousDir_;
  QByteArray previousState_;
  QByteArray previousConfig_;
  std::unique_ptr<sim::PtyServer> device_;
  std::unique_ptr<TMainFich> window_;
};

TEST_F(HistoryWindowTest, ARunThroughTheWindowLandsInTheHistory) {
  const std::string database = folder_.Path() + "history.sqlite";
  ASSERT_NO_FATAL_FAILURE(RunOnce(database));
  const auto location = ParseHistoryLocation(database);
  ASSERT_TRUE(location);
  std::vector<HistoryRun> runs;
  // The writer stores on its own thread: asked until the run is there.
  const bool stored = QTest::qWaitFor(
      [&] {
        auto history = HistoryDatabase::Open(*location);
        if (!history) return false;
        auto found = QueryRuns(**history, {});
        if (found) runs = *found;
        return found && !runs.empty();
      },
      20000);
  ASSERT_TRUE(stored) << Log().toStdString();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].outcome, "completed");
  EXPECT_EQ(runs[0].deviceId, "0417");
  ASSERT_EQ(runs[0].components.size(), 1u);
  EXPECT_EQ(runs[0].components[0].state, "written");
  EXPECT_FALSE(Log().contains("Warning")) << Log().toStdString();
}

TEST_F(HistoryWindowTest, AHistoryThatCannotBeOpenedIsAWarningInTheLog) {
  folder_.Write("not-a-folder", {"x"});
  ASSERT_NO_FATAL_FAILURE(RunOnce(folder_.Path() + "not-a-folder/history.sqlite"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Log().contains("Warning: the history database"); },
                              20000))
      << Log().toStdString();
  EXPECT_TRUE(Log().contains("not-a-folder")) << Log().toStdString();
  EXPECT_TRUE(Log().contains(kRunCompleted));
}

}  // namespace
