// The window's runs in the run history: a run through the window lands in a SQLite history of
// the test's own; a history that cannot be opened is a warning in the log, and the run is as it
// would have been.

#include <QDateTime>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "device_window_fixture.h"
#include "history/database.h"
#include "history/query.h"
#include "sim/demofiles.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kRunCompleted = "Program operation completed";

class HistoryWindowTest : public DeviceWindowTest {
 protected:
  void SetUp() override {
    DeviceWindowTest::SetUp();
    // Runs that wait for their database wait in the test's own state folder.
    previousState_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state_.Path()));
    previousConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(state_.Path() + "config"));
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    folder_.Write("keyb0.hex", HexImage(0x0000, 64, 2));
  }
  void TearDown() override {
    DeviceWindowTest::TearDown();
    qputenv("XDG_STATE_HOME", previousState_);
    qputenv("XDG_CONFIG_HOME", previousConfig_);
  }

  // The window with its history in `database`, one run made and ended.
  void RunOnce(const std::string& database) {
    MakeWindow({"P0 keyb0.hex"}).KeepRunHistory(database);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    window_->findChild<QPushButton*>("Start")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Log().contains(kRunCompleted) && Log().endsWith(kWindowIdle); }, 30000))
        << Log().toStdString();
  }

  TempFolder state_;
  QByteArray previousState_;
  QByteArray previousConfig_;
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
