// The writer stores runs on its own thread, keeps on the disk what a database that does not
// answer cannot take, and stores it once the database answers again: nothing lost, nothing twice.

#include <future>
#include <mutex>
#include <thread>

#include "history/historywriter.h"
#include "history/runjson.h"
#include "history_fixture.h"

namespace {

using WriterTest = HistoryTest;
INSTANTIATE_HISTORY_TESTS(WriterTest);

class Warnings {
 public:
  HistoryWriter::Warning Sink() {
    return [this](const std::string& message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    };
  }
  std::vector<std::string> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

int Pending(const std::string& folder) {
  return static_cast<int>(
      QDir(QString::fromStdString(folder)).entryList({"*.json"}, QDir::Files).size());
}

std::multiset<std::string> StoredKeys(std::vector<HistoryRun> runs) {
  std::multiset<std::string> keys;
  for (const HistoryRun& run : runs) keys.insert(RunKey(run));
  return keys;
}

TEST_P(WriterTest, KeepsRunsWhileTheDatabaseIsAwayAndStoresThemOnceWhenItAnswers) {
  const HistoryLocation closed = ClosedWay();
  const std::string pending = Path("pending");
  Warnings warnings;
  std::multiset<std::string> expected;
  {
    HistoryWriter writer(closed, pending, warnings.Sink());
    for (int n = 0; n < 3; ++n) {
      const HistoryRun run = SampleRun(n, n == 1 ? "error" : "completed");
      expected.insert(RunKey(run));
      writer.Add(run);
      writer.Flush();
    }
    EXPECT_EQ(Pending(pending), 3);
    // One warning for the whole time it is away, naming the database and where the runs wait.
    const std::vector<std::string> seen = warnings.Messages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("the history database " + closed.text), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("wait in " + pending), std::string::npos) << seen[0];

    OpenTheWay();
    const HistoryRun next = SampleRun(3);
    expected.insert(RunKey(next));
    writer.Add(next);                   // the next run takes those waiting along
    writer.Add(SampleRun(1, "error"));  // offered again: stored once
    writer.Flush();
    EXPECT_EQ(Pending(pending), 0);
  }
  {
    auto history = Open(closed);
    ASSERT_TRUE(history);
    const std::vector<HistoryRun> stored = All(*history);
    EXPECT_EQ(StoredKeys(stored), expected);
    for (const HistoryRun& run : stored) {
      if (RunKey(run) == RunKey(SampleRun(1, "error"))) {
        EXPECT_EQ(RunJson(run), RunJson(SampleRun(1, "error")));  // whole after its wait on disk
      }
    }
  }
  EXPECT_EQ(warnings.Messages().size(), 1u);
}

TEST_P(WriterTest, AWriterThatStartsStoresWhatAnEarlierProgramLeftWaiting) {
  const HistoryLocation closed = ClosedWay();
  const std::string pending = Path("pending");
  Warnings before, after;
  {
    HistoryWriter writer(closed, pending, before.Sink());
    writer.Add(SampleRun(7, "timeout"));
    writer.Add(SampleRun(8, "interrupted"));
  }  // the program ends while the database is away
  EXPECT_EQ(Pending(pending), 2);
  EXPECT_EQ(before.Messages().size(), 1u);
  OpenTheWay();
  {
    HistoryWriter writer(closed, pending, after.Sink());
    writer.Flush();
    EXPECT_EQ(Pending(pending), 0);
  }
  EXPECT_TRUE(after.Messages().empty()) << after.Messages().front();
  auto history = Open(closed);
  ASSERT_TRUE(history);
  EXPECT_EQ(StoredKeys(All(*history)),
            (std::multiset<std::string>{RunKey(SampleRun(7)), RunKey(SampleRun(8))}));
}

TEST_P(WriterTest, SetsADamagedWaitingRunAsideAndStoresTheOthers) {
  const HistoryLocation closed = ClosedWay();
  const std::string pending = Path("pending");
  Warnings before, after;
  {
    HistoryWriter writer(closed, pending, before.Sink());
    writer.Add(SampleRun(1));
    writer.Add(SampleRun(2));
  }
  QFile damaged(QString::fromStdString(pending + "/0000.json"));  // a disk that filled midway
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("{\"started_ms\": 17970");
  damaged.close();
  OpenTheWay();
  {
    HistoryWriter writer(closed, pending, after.Sink());
    writer.Flush();
  }
  EXPECT_EQ(Pending(pending), 0);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(pending + "/0000.json.damaged")));
  const std::vector<std::string> told = after.Messages();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "the pending run " + pending + "/0000.json cannot be read; it is kept as " +
                         pending + "/0000.json.damaged");
  auto history = Open(closed);
  ASSERT_TRUE(history);
  EXPECT_EQ(StoredKeys(All(*history)),
            (std::multiset<std::string>{RunKey(SampleRun(1)), RunKey(SampleRun(2))}));
}

TEST_P(WriterTest, TwoWritersRetryingTheSameWaitingRunsStoreEachOnce) {
  const HistoryLocation closed = ClosedWay();
  const std::string pending = Path("pending");
  Warnings warnings;
  std::multiset<std::string> expected;
  {
    HistoryWriter writer(closed, pending, warnings.Sink());
    for (int n = 0; n < 20; ++n) {
      writer.Add(SampleRun(n));
      expected.insert(RunKey(SampleRun(n)));
    }
  }
  OpenTheWay();
  {
    // Two programs of one station start at once and both find the same waiting runs.
    HistoryWriter one(closed, pending, warnings.Sink());
    HistoryWriter two(closed, pending, warnings.Sink());
    one.Retry();
    two.Retry();
    one.Flush();
    two.Flush();
  }
  EXPECT_EQ(Pending(pending), 0);
  auto history = Open(closed);
  ASSERT_TRUE(history);
  EXPECT_EQ(StoredKeys(All(*history)), expected);
}

TEST_P(WriterTest, WorksOnAThreadOfItsOwn) {
  // The database is reached from the writer's thread, never the caller's: the warning of a
  // database that does not answer is told from there.
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::thread::id toldOn;
  {
    HistoryWriter writer(ClosedWay(), Path("pending"), [&](const std::string&) {
      std::lock_guard lock(mutex);
      toldOn = std::this_thread::get_id();
    });
    writer.Add(SampleRun(1));
    writer.Flush();
  }
  EXPECT_NE(toldOn, std::thread::id());
  EXPECT_NE(toldOn, caller);

  // A run's facts are taken on the writer's thread too: the caller does not wait for the files'
  // digests.
  std::thread::id digestedOn;
  RunFacts facts;
  facts.port = "COM2";
  facts.startedAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797000000118));
  facts.outcome = RunOutcome::Completed;
  facts.scriptCommands = 3;
  facts.files = {
      {"/srv/updates/boot.hex", std::async(std::launch::deferred, [&] {
                                  std::lock_guard lock(mutex);
                                  digestedOn = std::this_thread::get_id();
                                  return FileDigest{true, 5773, std::string(64, 'e'), ""};
                                }).share()}};
  {
    HistoryWriter writer(location_, Path("pending-facts"), [](const std::string&) {});
    writer.Add(facts, "/records/2026-12-15T14-03-22_COM2.log");
    writer.Flush();
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_NE(digestedOn, std::thread::id());
    EXPECT_NE(digestedOn, caller);
  }
  auto history = Open();
  ASSERT_TRUE(history);
  const std::vector<HistoryRun> stored = All(*history);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].recordPath, "/records/2026-12-15T14-03-22_COM2.log");
  EXPECT_EQ(stored[0].verdict, "passed");
  ASSERT_EQ(stored[0].files.size(), 1u);
  EXPECT_EQ(stored[0].files[0].sha256, std::string(64, 'e'));
}

}  // namespace
