// Runs of the real sequencer against the simulated device go into the history through its
// writer, on SQLite and PostgreSQL alike: each way a run ends is stored with the facts the run
// found out (the device's identifier, its versions, each component's state), and a database
// that is away during one run and back for the next misses nothing and stores nothing twice.
// The run's record, imported, gives the same run, whatever lines the run added to it.

#include <mutex>

#include "hex/hex.h"
#include "history/fromfacts.h"
#include "history/historywriter.h"
#include "history/recordparse.h"
#include "history/runjson.h"
#include "history_fixture.h"
#include "record/observer_fixture.h"

namespace {

class DeviceRunsTest : public ObserverFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  // The path of the record that appeared since the last call.
  std::string NewRecordPath() {
    std::string path;
    for (const std::string& name : RecordFiles()) {
      if (seenRecords_.insert(name).second) path = folder_.Path() + "runs/" + name;
    }
    return path;
  }
};
INSTANTIATE_TEST_SUITE_P(Sqlite, DeviceRunsTest, ::testing::Values(Backend::Sqlite), BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, DeviceRunsTest, ::testing::Values(Backend::Postgres),
                         BackendName);

std::vector<std::string> States(const HistoryRun& run) {
  std::vector<std::string> states;
  for (const HistoryComponent& c : run.components) states.push_back(c.name + " " + c.state);
  return states;
}

TEST_P(DeviceRunsTest, EachWayARunEndsIsStoredAsTheDeviceToldIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string problem;
  const HistoryLocation location = TestLocation(GetParam(), dir, &problem);
  ASSERT_EQ(problem, "");

  folder_.Write("boot.hex", {MakeHexRecord(kRecordData, 0x4000, "01020304"), ":00000001FF"});
  folder_.Write("keyb0.hex", {MakeHexRecord(kRecordData, 0x0000, "1122"), ":00000001FF"});
  folder_.Write("p.svf", {"STATE RESET IDLE;"});
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<sim::FailRule> failures;
    uint16_t identifier;
    bool identified;  // the device answered the call and gave its identifier
    const char* outcome;
    const char* verdict;
    std::vector<std::string> states;
  } cases[] = {
      {"completed, a PROM's version already there",
       {"rem the facts", "PB boot.hex", "D0", "P0 keyb0.hex", "V0 0105", "T5 0102", "P5 p.svf",
        "V5 0102", "T4 0200", "D4", "UV 0417"},
       {},
       0x0A21,
       true,
       "completed",
       "passed",
       {"boot written", "keyb0 written", "prom2 skipped", "prom1 untouched",
        "general version-written"}},
      {"an upload the device refused",
       {"PB boot.hex", "P0 keyb0.hex"},
       {{sim::FailPoint::Checksum, 0}},
       0x0417,
       true,
       "error",
       "failed",
       {"boot partial", "keyb0 untouched"}},
      {"the wrong device", {"PB boot.hex"}, {{sim::FailPoint::DeviceType, 0}}, 0x0417, false,
       "error", "failed", {"boot untouched"}},
      {"nothing to write", {"rem only a comment"}, {}, 0x0417, true, "completed",
       "nothing-written", {}},
  };

  // Away during the first run, back for the second.
  const HistoryLocation closed = ClosedWay(GetParam(), location, dir);
  std::mutex mutex;
  std::vector<std::string> warnings;
  std::vector<HistoryRun> live;
  {
    HistoryWriter writer(closed,
                         dir.filePath("pending").toStdString(), [&](const std::string& warning) {
                           std::lock_guard held(mutex);
                           warnings.push_back(warning);
                         });
    for (size_t n = 0; n < std::size(cases); ++n) {
      const Case& c = cases[n];
      if (n == 1) {
        ASSERT_NO_FATAL_FAILURE(OpenTheWay(GetParam(), dir));
      }
      panel_ = RecordingPanel();
      panel_.autoMode = true;
      Script(c.script);
      sim::DeviceOptions device;
      device.identifier = c.identifier;
      device.versions = {{'5', "0102"}};
      device.failures = c.failures;
      ASSERT_NO_FATAL_FAILURE(StartWiredDevice(device));
      MakeObserved();
      Start();
      ASSERT_TRUE(RunToEnd()) << c.name;
      observer_->Finish();
      const std::string record = NewRecordPath();
      ASSERT_NE(record, "") << c.name;
      live.push_back(HistoryRunFromFacts(observer_->LastRun(), record));
      Expected<HistoryRun> imported = ParseRunRecord(ObserverFixture::Read(record), live.back().host);
      ASSERT_TRUE(imported) << c.name << ": " << imported.error();
      imported->recordPath = record;
      EXPECT_EQ(RunJson(*imported), RunJson(live.back())) << c.name << "\n"
                                                          << ObserverFixture::Read(record);
      writer.Add(observer_->LastRun(), record);
      if (n == 0) {
        writer.Flush();
        std::lock_guard held(mutex);
        EXPECT_EQ(warnings.size(), 1u) << "the database away costs a warning";
      }
      sequencer_.reset();
      observer_.reset();
      device_.reset();
    }
    writer.Flush();
  }
  EXPECT_EQ(warnings.size(), 1u);

  auto history = HistoryDatabase::Open(closed);  // the way is open now
  ASSERT_TRUE(history) << history.error();
  const auto stored = QueryRuns(**history, {});
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->size(), std::size(cases)) << "each run once";
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    const auto found = std::find_if(stored->begin(), stored->end(), [&](const HistoryRun& run) {
      return RunKey(run) == RunKey(live[n]);
    });
    ASSERT_NE(found, stored->end()) << c.name;
    EXPECT_EQ(RunJson(*found), RunJson(live[n])) << c.name;
    EXPECT_EQ(found->outcome, c.outcome) << c.name;
    EXPECT_EQ(found->verdict, c.verdict) << c.name;
    EXPECT_EQ(States(*found), c.states) << c.name;
    if (c.identified) {
      char identifier[5];
      std::snprintf(identifier, sizeof identifier, "%04X", c.identifier);
      EXPECT_EQ(found->deviceId, identifier) << c.name;
      EXPECT_EQ(found->bootChecksum, "0A1B") << c.name;
    }
  }
  // What the device said in the first run: its keyboard, the version it held, the one written.
  const HistoryRun& first = live.front();
  ASSERT_EQ(first.components.size(), 5u);
  EXPECT_EQ(first.keyboardId, "5A");
  EXPECT_EQ(first.files.size(), 3u);
  EXPECT_EQ(first.components[2].versionRead, "0102");
  EXPECT_EQ(first.components[4].versionWritten, "0417");
  EXPECT_EQ(stored->front().recordPath, live.back().recordPath) << "newest first";
}

}  // namespace
