// Runs into the history and back out, on SQLite and PostgreSQL alike.

#include <QSqlQuery>
#include <QTimeZone>

#include <latch>
#include <thread>

#include "history/runjson.h"
#include "history/schema.h"
#include "history/store.h"
#include "history_fixture.h"

namespace {

using StoreTest = HistoryTest;
INSTANTIATE_HISTORY_TESTS(StoreTest);

// Reduces runs to their RunKey strings in the same order, so that query results can be compared as
// ordered key lists.
std::vector<std::string> Keys(const std::vector<HistoryRun>& runs) {
  std::vector<std::string> keys;
  for (const HistoryRun& run : runs) keys.push_back(RunKey(run));
  return keys;
}

// Counts a table's rows through the history's own connection and returns -1 when no row comes
// back, which fails any count expectation. The table name is pasted into the SQL text, so only
// fixed names are passed here.
int64_t Count(HistoryDatabase& history, const char* table) {
  QSqlQuery query(history.Connection());
  EXPECT_TRUE(query.exec(QString("SELECT COUNT(*) FROM %1").arg(table)));
  return query.next() ? query.value(0).toLongLong() : -1;
}

// Stores one run of each outcome plus three unusual shapes, then reads them all back and compares
// each one field by field through RunJson. The unusual shapes are a run that wrote nothing, a
// loose folder that never reached the device, and an unsigned package.
TEST_P(StoreTest, KeepsEveryKindOfRunWithAllItsFacts) {
  std::vector<HistoryRun> runs;
  int n = 0;
  for (const char* outcome : {"completed", "error", "stopped", "timeout", "interrupted"}) {
    runs.push_back(SampleRun(n++, outcome));
  }
  // This run has no components or files, so the child-table counts below come only from the other
  // seven runs.
  HistoryRun nothingWritten = SampleRun(n++);
  nothingWritten.verdict = "nothing-written";
  nothingWritten.components.clear();
  nothingWritten.files.clear();
  nothingWritten.holds = "no component";
  runs.push_back(nothingWritten);
  HistoryRun looseFolder = SampleRun(n++, "error");  // no package, never reached the device
  // Every text the loose folder lacks is emptied, and the NULL query below checks that the store
  // writes these as NULL rather than as empty text.
  looseFolder.packagePath = looseFolder.packageSha256 = looseFolder.release = looseFolder.signer =
      "";
  looseFolder.deviceId = looseFolder.bootChecksum = looseFolder.keyboardId = looseFolder.promIds =
      "";
  looseFolder.device = looseFolder.scriptSha256 = looseFolder.errorText = "";
  looseFolder.errorLine = 0;
  looseFolder.error = "Error while opening /dev/ttyUSB9: No such file or directory";
  runs.push_back(looseFolder);
  HistoryRun unsignedPackage = SampleRun(n++);
  unsignedPackage.signer = "unsigned";
  runs.push_back(unsignedPackage);

  auto history = Open();
  ASSERT_TRUE(history);
  for (const HistoryRun& run : runs) {
    const auto stored = StoreRun(*history, run);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, Stored::Added);
  }
  history.reset();  // read back through a connection of its own
  auto reader = Open();
  ASSERT_TRUE(reader);
  const std::vector<HistoryRun> back = All(*reader);
  ASSERT_EQ(back.size(), runs.size());
  for (size_t k = 0; k < runs.size(); ++k) {
    // Newest first: the last stored comes first.
    const HistoryRun& run = runs[runs.size() - 1 - k];
    EXPECT_EQ(RunJson(back[k]), RunJson(run)) << run.outcome;
    EXPECT_EQ(back[k].seconds, run.seconds);
  }
  EXPECT_EQ(back.front().signer, "unsigned");
  EXPECT_EQ(back[1].release, "");  // the loose folder's: NULL, not an empty text
  QSqlQuery nulls(reader->Connection());
  ASSERT_TRUE(
      nulls.exec("SELECT COUNT(*) FROM runs WHERE release IS NULL AND device_id IS NULL"
                 " AND error_line IS NULL"));
  ASSERT_TRUE(nulls.next());
  EXPECT_EQ(nulls.value(0).toInt(), 1);
  // Eight runs are stored. Seven of them keep SampleRun's four components and two files, because
  // only the nothing-written run was cleared.
  EXPECT_EQ(Count(*reader, "run_components"), 4 * 7);
  EXPECT_EQ(Count(*reader, "run_files"), 2 * 7);
}

// The key is station, port and start. A repeat, or the same run under another record path, answers
// AlreadyThere, while another port makes a new run. Then two threads race to store the same thirty
// runs.
TEST_P(StoreTest, StoresARunOnceHoweverOftenAndWhoeverOffersIt) {
  auto history = Open();
  ASSERT_TRUE(history);
  const HistoryRun run = SampleRun(1, "error");
  const auto first = StoreRun(*history, run);
  const auto again = StoreRun(*history, run);
  ASSERT_TRUE(first && again) << (first ? again.error() : first.error());
  EXPECT_EQ(*first, Stored::Added);
  EXPECT_EQ(*again, Stored::AlreadyThere);
  HistoryRun sameRunOtherRecord = run;  // the key is the station, port and start, nothing else
  sameRunOtherRecord.recordPath = "/elsewhere/copy.log";
  EXPECT_EQ(*StoreRun(*history, sameRunOtherRecord), Stored::AlreadyThere);
  HistoryRun otherPort = run;
  otherPort.port = "COM9";
  EXPECT_EQ(*StoreRun(*history, otherPort), Stored::Added);

  // Two writers offering the same runs at the same time, each on a connection of its own.
  std::vector<HistoryRun> runs;
  // Keys 10 to 39 differ from run 1, which is already stored on two ports above.
  for (int n = 10; n < 40; ++n) runs.push_back(SampleRun(n));
  std::vector<std::string> problems[2];
  // Each writer counts only the Added answers it got itself. The two counts must total exactly 30,
  // so no run was added twice and none was lost.
  int added[2] = {0, 0};
  auto offer = [&](int writer) {
    auto own = HistoryDatabase::Open(location_);
    if (!own) {
      problems[writer].push_back(own.error());
      return;
    }
    for (const HistoryRun& r : runs) {
      const auto stored = StoreRun(**own, r);
      if (!stored)
        problems[writer].push_back(stored.error());
      else if (*stored == Stored::Added)
        ++added[writer];
    }
  };
  std::thread one(offer, 0), two(offer, 1);
  one.join();
  two.join();
  EXPECT_TRUE(problems[0].empty() && problems[1].empty())
      << (problems[0].empty() ? problems[1] : problems[0]).front();
  EXPECT_EQ(added[0] + added[1], 30);
  // 32 is the two runs stored before the race (run 1 on its own port and on COM9) plus the 30
  // offered by the threads, each with two files and four components.
  EXPECT_EQ(Count(*history, "runs"), 32);
  EXPECT_EQ(Count(*history, "run_files"), 2 * 32);
  EXPECT_EQ(Count(*history, "run_components"), 4 * 32);
}

// The ports of a station open a new history at the same moment: each finds its schema made,
// whoever made it, and stores its run at once rather than leaving it waiting.
TEST_P(StoreTest, ProgramsOpeningANewHistoryAtOnceEachStoreTheirRun) {
  constexpr int kWriters = 4;
  // Each SQLite round uses a new file. For PostgreSQL, every round after the first asks the shared
  // server for a fresh database, so the schema always has to be made anew.
  const int rounds = GetParam() == Backend::Sqlite ? 25 : 2;
  for (int round = 0; round < rounds; ++round) {
    HistoryLocation location = location_;
    if (GetParam() == Backend::Sqlite) {
      location = *ParseHistoryLocation(Path("round" + std::to_string(round) + ".sqlite"));
    } else if (round > 0) {
      std::string problem;
      location = SharedServer().FreshDatabase(&problem);
      ASSERT_EQ(problem, "");
    }
    // The latch holds all four threads until each has arrived, so they open the new history
    // together. Each thread writes only its own problems slot, which is read after the joins.
    std::latch start(kWriters);
    std::string problems[kWriters];
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        start.arrive_and_wait();
        auto own = HistoryDatabase::Open(location);
        if (!own) {
          problems[w] = own.error();
          return;
        }
        const auto stored = StoreRun(**own, SampleRun(w));
        if (!stored) problems[w] = stored.error();
      });
    }
    for (std::thread& writer : writers) writer.join();
    for (const std::string& problem : problems) EXPECT_EQ(problem, "") << "round " << round;
    auto history = Open(location);
    ASSERT_TRUE(history);
    // Every writer stores SampleRun(w) for its own w, so all four runs are distinct and each must
    // be there.
    EXPECT_EQ(Count(*history, "runs"), kWriters) << "round " << round;
  }
}

// Twelve runs differ in outcome, device, release, host and port. Each filter's expected keys come
// from applying the same condition in C++ to the runs in reverse order of storing.
TEST_P(StoreTest, AnswersEachFilterNewestFirst) {
  auto history = Open();
  ASSERT_TRUE(history);
  std::vector<HistoryRun> runs;  // started a minute apart, in this order
  for (int n = 0; n < 12; ++n) {
    // Runs 3, 7 and 11 are errors. Runs 0, 5 and 10 have device 0417. Runs 0 to 5 are release 4.1
    // and 6 to 10 are 4.2, while run 11 has no release.
    HistoryRun run = SampleRun(n, n % 4 == 3 ? "error" : "completed");
    run.deviceId = n % 5 == 0 ? "0417" : "0099";
    run.release = n < 6 ? "4.1" : "4.2";
    if (n == 11) run.release = "";  // a loose folder
    runs.push_back(run);
    ASSERT_TRUE(StoreRun(*history, run));
  }
  // Walking the runs from last to first gives the newest-first order the store must answer in,
  // because each run starts a minute after the one before.
  auto keys = [&](auto wanted) {
    std::vector<std::string> expected;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      if (wanted(*it)) expected.push_back(RunKey(*it));
    }
    return expected;
  };
  const int64_t minute = 60000;
  struct Case {
    const char* name;
    HistoryFilter filter;
    std::function<bool(const HistoryRun&)> wanted;
  };
  HistoryFilter device, release, since, until, range, outcome, station, port, combined;
  device.deviceId = "0417";
  release.release = "4.2";
  // since is inclusive and until is exclusive, so since keeps runs 8 to 11 and until keeps runs 0
  // to 2.
  since.sinceMs = runs[8].startedMs;
  until.untilMs = runs[3].startedMs;
  range.sinceMs = runs[2].startedMs;
  // Ending half a minute after run 5 includes run 5 and leaves out run 6, which starts a full
  // minute after run 5.
  range.untilMs = runs[5].startedMs + minute / 2;
  outcome.outcome = "error";
  station.host = "station1";
  port.port = "COM3";
  combined.release = "4.1";
  combined.outcome = "completed";
  combined.host = "station0";
  const std::vector<Case> cases = {
      {"device", device, [](const HistoryRun& r) { return r.deviceId == "0417"; }},
      {"release", release, [](const HistoryRun& r) { return r.release == "4.2"; }},
      {"since", since, [&](const HistoryRun& r) { return r.startedMs >= runs[8].startedMs; }},
      {"until", until, [&](const HistoryRun& r) { return r.startedMs < runs[3].startedMs; }},
      {"range", range,
       [&](const HistoryRun& r) {
         return r.startedMs >= runs[2].startedMs && r.startedMs <= runs[5].startedMs;
       }},
      {"outcome", outcome, [](const HistoryRun& r) { return r.outcome == "error"; }},
      {"station", station, [](const HistoryRun& r) { return r.host == "station1"; }},
      {"port", port, [](const HistoryRun& r) { return r.port == "COM3"; }},
      {"combined", combined,
       [](const HistoryRun& r) {
         return r.release == "4.1" && r.outcome == "completed" && r.host == "station0";
       }},
      {"none", HistoryFilter{}, [](const HistoryRun&) { return true; }},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> expected = keys(c.wanted);
    EXPECT_FALSE(expected.empty()) << c.name;  // each case finds something, and not everything
    EXPECT_EQ(Keys(All(*history, c.filter)), expected) << c.name;
  }
  // Runs 6 to 10 are the release-4.2 runs, and run 11 has none. A limit of two keeps the newest:
  // run 10, then run 9.
  HistoryFilter limited = release;
  limited.limit = 2;
  EXPECT_EQ(Keys(All(*history, limited)),
            std::vector<std::string>({RunKey(runs[10]), RunKey(runs[9])}));
  const std::vector<HistoryRun> one = All(*history, device);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one.front().components.size(), 4u);  // each run comes with its details
  EXPECT_EQ(one.front().files.size(), 2u);
}

// Eleven runs over two days at a UTC+1 station are grouped by local day, by station and by
// filtered release. Each group's counts, median duration and most frequent error texts are
// checked.
TEST_P(StoreTest, SummarisesDurationsAndErrorsPerGroup) {
  auto history = Open();
  ASSERT_TRUE(history);
  struct Made {
    int day;  // of December 2026, at the station's clock (UTC+1)
    int hour;
    const char* host;
    const char* release;
    const char* outcome;
    double seconds;
    const char* error;
  };
  const std::vector<Made> made = {
      {15, 0, "station1", "4.1", "completed", 10, ""},
      {15, 9, "station1", "4.2", "error", 2, "Bad type of device !!!"},
      {15, 10, "station2", "4.2", "error", 3, "Bad type of device !!!"},
      {15, 11, "station2", "4.2", "timeout", 30, "time-out after 30 s"},
      {15, 23, "station1", "4.2", "completed", 12, ""},
      {16, 0, "station1", "4.2", "completed", 11, ""},  // 23:00 UTC the day before
      {16, 8, "station2", "4.2", "error", 1, "Error while opening /dev/ttyUSB0"},
      {16, 9, "station2", "4.2", "error", 1.5, "Error while opening /dev/ttyUSB0"},
      {16, 10, "station2", "4.2", "interrupted", 4, "interrupted during \"Upload Bank0\""},
      {16, 11, "station1", "4.2", "error", 5, "Bad type of device !!!"},
      {16, 12, "station1", "4.2", "stopped", 6, "Operation stopped"},
  };
  int n = 0;
  for (const Made& m : made) {
    HistoryRun run = SampleRun(n++, m.outcome);
    // Each run starts at half past the hour in UTC+1, with its offset stored alongside. The 00:30
    // run of the 16th must therefore land on the 16th, even though in UTC it falls on the 15th.
    const QDateTime at(QDate(2026, 12, m.day), QTime(m.hour, 30), QTimeZone(3600));
    run.startedMs = at.toMSecsSinceEpoch();
    run.utcOffsetMinutes = 60;
    run.host = m.host;
    run.release = m.release;
    run.seconds = m.seconds;
    run.error = m.error;
    ASSERT_TRUE(StoreRun(*history, run));
  }
  const auto days = Summarize(*history, {}, SummaryBy::Day);
  ASSERT_TRUE(days) << days.error();
  ASSERT_EQ(days->size(), 2u);
  const SummaryRow& sixteenth = (*days)[0];  // newest first
  EXPECT_EQ(sixteenth.key, "2026-12-16");
  EXPECT_EQ(sixteenth.runs, 6);
  EXPECT_EQ(sixteenth.completed, 1);
  // Every outcome other than completed counts as failed here. On the 16th that is three errors,
  // one interrupted and one stopped.
  EXPECT_EQ(sixteenth.failed, 5);
  // With six durations, the median is the mean of the third and fourth.
  EXPECT_DOUBLE_EQ(sixteenth.medianSeconds, (4 + 5) / 2.0);  // 1 1.5 4 5 6 11
  using Errors = std::vector<std::pair<std::string, int>>;
  // Four texts occur on the 16th, but the list keeps three, most frequent first. Of the three
  // texts seen once, the interrupted run's text, which begins in lower case, is the one left out.
  EXPECT_EQ(sixteenth.topErrors, (Errors{{"Error while opening /dev/ttyUSB0", 2},
                                         {"Bad type of device !!!", 1},
                                         {"Operation stopped", 1}}));
  const SummaryRow& fifteenth = (*days)[1];
  EXPECT_EQ(fifteenth.key, "2026-12-15");
  EXPECT_EQ(fifteenth.runs, 5);
  EXPECT_EQ(fifteenth.completed, 2);
  EXPECT_EQ(fifteenth.failed, 3);
  EXPECT_DOUBLE_EQ(fifteenth.medianSeconds, 10);  // 2 3 10 12 30
  EXPECT_EQ(fifteenth.topErrors,
            (Errors{{"Bad type of device !!!", 2}, {"time-out after 30 s", 1}}));

  const auto stations = Summarize(*history, {}, SummaryBy::Station);
  ASSERT_TRUE(stations) << stations.error();
  ASSERT_EQ(stations->size(), 2u);
  EXPECT_EQ((*stations)[0].key, "station1");
  EXPECT_EQ((*stations)[0].runs, 6);
  EXPECT_DOUBLE_EQ((*stations)[0].medianSeconds, (6 + 10) / 2.0);  // 2 5 6 10 11 12
  EXPECT_EQ((*stations)[1].key, "station2");
  EXPECT_EQ((*stations)[1].runs, 5);
  EXPECT_DOUBLE_EQ((*stations)[1].medianSeconds, 3);  // 1 1.5 3 4 30

  HistoryFilter onlyNewRelease;
  onlyNewRelease.release = "4.2";
  const auto releases = Summarize(*history, onlyNewRelease, SummaryBy::Release);
  ASSERT_TRUE(releases) << releases.error();
  ASSERT_EQ(releases->size(), 1u);
  // Ten of the eleven runs are release 4.2. The filter applies before grouping, so one group
  // remains, and the device-type text counts three: 15th at 09, 15th at 10 and 16th at 11.
  EXPECT_EQ((*releases)[0].runs, 10);
  EXPECT_EQ((*releases)[0].topErrors.front(),
            (std::pair<std::string, int>{"Bad type of device !!!", 3}));
}

// Opening a new history writes the current schema version. Raising it by one in place must make
// the next Open refuse, with a message naming both versions.
TEST_P(StoreTest, RefusesADatabaseOfANewerSchema) {
  {
    auto history = Open();
    ASSERT_TRUE(history);
    QSqlQuery query(history->Connection());
    ASSERT_TRUE(query.exec("SELECT version FROM schema_version"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), kHistorySchemaVersion);
    ASSERT_TRUE(query.exec(
        QString("UPDATE schema_version SET version = %1").arg(kHistorySchemaVersion + 1)));
  }
  const auto refused = HistoryDatabase::Open(location_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "the history database " + location_.text + ": its schema is version " +
                std::to_string(kHistorySchemaVersion + 1) + ", newer than this program's " +
                std::to_string(kHistorySchemaVersion) + ": use a newer Updater with it");
}

}  // namespace
