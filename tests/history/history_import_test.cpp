// Older runs come into the history from the text records the record writer left: each record
// gives the same run as the run's own facts do, and is stored once however often it is imported.

#include <QSqlQuery>

#include <fstream>
#include <future>

#include "history/fromfacts.h"
#include "history/recordparse.h"
#include "history/runjson.h"
#include "history/store.h"
#include "history_fixture.h"
#include "record/recordtext.h"
#include "sequencer/heldupdate.h"

namespace {

// The digest is taken in the calling thread only when the future's get() is first called, as
// Record() does for its file lines. Sharing the future lets every copy of a RunFacts, and both
// passes of Record() over the same file, read the one result.
std::shared_future<FileDigest> Digest(const std::string& path) {
  return std::async(std::launch::deferred, [path] { return DigestFile(path); }).share();
}

void Write(const std::string& path, const std::string& text) {
  // Binary mode keeps each "\n" as written, so the record text and the data files hold the same
  // bytes on every platform.
  std::ofstream(path, std::ios::binary) << text;
}

// A folder of data files and the facts of the runs that loaded them, every way a run ends.
class Runs {
 public:
  // Base() and EveryKind() name these two files, and the digests of their facts read them when
  // first asked. The files therefore have to exist before any record is made from those facts.
  explicit Runs(const std::string& folder) : folder_(folder) {
    Write(folder + "/boot.hex", ":00000001FF\n");
    Write(folder + "/keyb  0.hex", ":0400000001020304F2\n:00000001FF\n");  // a path with two spaces
  }

  // Gives nine runs: one completed, one failed during an upload, one that failed at the handshake,
  // one that wrote nothing, two from a package (signed, unsigned) and three cut short. Each takes
  // its own Base(n), so its start, port and device set it apart.
  std::vector<RunFacts> EveryKind() const {
    std::vector<RunFacts> all;
    RunFacts completed = Base(0);
    completed.autoMode = true;
    // One component in each state a completed run can leave behind: written, skipped by the
    // automatic choice, version matched and version written.
    completed.components = {
        Component("boot", ComponentState::Written, {}, {}, 1.7134),
        Component("keyb0", ComponentState::Written, {}, "0105", 1.0171),
        Component("keyb1", ComponentState::Skipped, {}, {}, 0, SkipReason::Auto),
        Component("prom2", ComponentState::VersionMatched, "0102", {}, 0.0384),
        Component("general", ComponentState::VersionWritten, {}, "0417", 0.058)};
    all.push_back(completed);

    RunFacts error = Base(1);
    error.selection = {true, false, true};
    error.slow = true;
    error.outcome = RunOutcome::Error;
    error.error = "Error in upload, try again !!!";
    error.errorLine = 4;
    error.errorText = "P0 keyb  0.hex";
    // A third file that was never written to the folder. Its digest is only taken when the record
    // is made, so the record and the parsed run both carry whatever DigestFile gives for a missing
    // path.
    error.files.push_back({folder_ + "/missing.hex", Digest(folder_ + "/missing.hex")});
    error.components = {Component("boot", ComponentState::Written, {}, {}, 2),
                        Component("keyb0", ComponentState::Partial, {}, {}, 0.5),
                        Component("prom1", ComponentState::Skipped, {}, {}, 0, SkipReason::Manual),
                        Component("prom2", ComponentState::Erased, {}, {}, 0.25)};
    all.push_back(error);

    RunFacts handshake = Base(2);
    handshake.outcome = RunOutcome::Error;
    handshake.error = "Bad type of device !!!";
    handshake.errorText = "SYN";
    // The device never answered with its identity, so everything the handshake would have reported
    // is emptied. The only component left is an untouched boot.
    handshake.deviceId = handshake.bootChecksum = handshake.keyboardId = handshake.promIds = "";
    handshake.files.clear();
    handshake.components = {Component("boot", ComponentState::Untouched, {}, {}, 0)};
    all.push_back(handshake);

    RunFacts nothingWritten = Base(3);
    // No commands, files or components, which is the shape of a run whose script held nothing to
    // write.
    nothingWritten.scriptCommands = 0;
    nothingWritten.files.clear();
    nothingWritten.components.clear();
    all.push_back(nothingWritten);

    // With a folder of 4 entries, Base(10 + 4) and Base(15) give the two package runs starts of
    // their own. Only the signed one carries a trusted comment.
    for (const char* signer : {"08E85E799F041099", "unsigned"}) {
      RunFacts package = Base(10 + static_cast<int>(all.size()));
      auto update = std::make_shared<HeldUpdate>();
      update->origin = folder_ + "/release, 4.2.upd";  // a comma in the name, as people write them
      update->sha256 = std::string(64, 'a');
      update->release = "4.2 (line 3)";
      update->signer = signer;
      if (update->signer != "unsigned") update->trustedComment = "release: 4.2 (line 3)";
      update->manifestSha256 = std::string(64, 'b');
      update->scriptName = "script.ini";
      // The manifest's digest of the script, 64 'f's. The parse test expects HistoryRunFromFacts
      // to report it and then clears it, because the record does not carry it.
      update->files["script.ini"] = {"PB boot.hex\n", std::string(64, 'f')};
      package.update = update;
      package.folder = update->Folder();
      package.script = update->Folder() + "script.ini";
      all.push_back(package);
    }

    for (RunOutcome outcome : {RunOutcome::Timeout, RunOutcome::Interrupted, RunOutcome::Stopped}) {
      RunFacts cut = Base(4 + static_cast<int>(outcome));
      cut.outcome = outcome;
      // Time-out and interrupt carry an error text; a stop carries none.
      cut.error = outcome == RunOutcome::Timeout ? "time-out after 5 s"
                  : outcome == RunOutcome::Interrupted
                      ? "interrupted during \"Upload Bank0\" (script line 2: P0 keyb0.hex)"
                      : "";
      cut.errorLine = outcome == RunOutcome::Stopped ? 0 : 2;
      cut.errorText = cut.errorLine ? "P0 keyb0.hex" : "";
      // An empty device, so the record and its parse must also get through a run with no device
      // path.
      cut.device = "";
      all.push_back(cut);
    }
    return all;
  }

  // The record the record writer makes of `facts`, with the lines a run adds between header
  // and summary (each file loaded twice, as a script may name it twice).
  static std::string Record(const RunFacts& facts) {
    // The header, a few fixed log lines, the file lines, a version line and an outcome line, then
    // the summary last.
    std::string text = RecordHeader(facts);
    // The same fixed lines are written whatever the facts are. For most runs they disagree with
    // the facts, so a parsed run matches only when it does not take these lines over.
    text += RecordLine(0, "log", "Click on button START to begin program operation");
    text += RecordLine(44, "port", "opened /dev/pts/0 at 57600 bit/s");
    for (int twice = 0; twice < 2; ++twice) {
      for (const LoadedFile& file : facts.files) {
        text += RecordLine(348, "file",
                           FileText(file.path, file.digest.get()) + " (" +
                               std::string(SourceText(file.source)) + ")");
      }
    }
    // This line is in every record, even the ones that never wrote keyb0. The comparison with the
    // facts would fail if the parser took the version from here.
    text += RecordLine(6662, "version", "keyb0 written 0105");
    text += RecordLine(9763, "outcome", std::string(OutcomeName(facts.outcome)));
    // Because the summary comes last, cutting the text at "summary\n" makes a record from a run
    // killed before its end, as the tests below do.
    return text + RecordSummary(facts);
  }

 private:
  // The value of n sets the port, the device, the start and the duration. For example, Base(0) is
  // COM1 on /dev/pts/0, Base(1) is /dev/ttyUSB1 on /dev/pts/1, and Base(2) is COM3 starting two
  // hours after Base(0). The 118503 µs include a part below one millisecond.
  RunFacts Base(int n) const {
    RunFacts facts;
    facts.started = facts.ended = true;
    facts.version = "1.8.0.5";
    facts.port = n % 2 ? "/dev/ttyUSB1" : "COM" + std::to_string(n + 1);
    facts.device = "/dev/pts/" + std::to_string(n);
    facts.folder = folder_;
    facts.script = folder_ + "/script.ini";
    facts.files = {{folder_ + "/boot.hex", Digest(folder_ + "/boot.hex")},
                   {folder_ + "/keyb  0.hex", Digest(folder_ + "/keyb  0.hex")}};
    facts.deviceId = "0417";
    facts.bootChecksum = "0A1B";
    facts.keyboardId = "5A";
    facts.promIds = "0A1C60350A1C5035";
    facts.scriptCommands = 12;
    facts.outcome = RunOutcome::Completed;
    facts.startedAt = std::chrono::system_clock::time_point(
        std::chrono::microseconds(1797000000000000 + int64_t{n} * 3600000000 + 118503));
    facts.seconds = 9.7634 + n;
    return facts;
  }

  static ComponentFacts Component(const std::string& name, ComponentState state,
                                  std::optional<std::string> read,
                                  std::optional<std::string> written, double seconds,
                                  std::optional<SkipReason> skipped = {}) {
    // The skip reason comes last among the arguments but third in ComponentFacts. This keeps it
    // optional for the components that were not skipped.
    return {name, state, skipped, std::move(read), std::move(written), seconds};
  }

  std::string folder_;
};

// Both sides get the same host, "station9", and an empty record path, so any difference between
// the two JSONs comes from the parse itself.
TEST(ParseRunRecord, GivesWhatTheRunsOwnFactsGive) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Runs runs(dir.path().toStdString());
  for (const RunFacts& facts : runs.EveryKind()) {
    const std::string record = Runs::Record(facts);
    const Expected<HistoryRun> parsed = ParseRunRecord(record, "station9");
    ASSERT_TRUE(parsed) << parsed.error() << "\n" << record;
    // For a package run, the package path and the signer are checked against the held update
    // before the whole comparison is made.
    HistoryRun live = HistoryRunFromFacts(facts, "", "station9");
    if (facts.update) {
      EXPECT_EQ(live.packagePath, facts.update->origin);
      EXPECT_EQ(live.signer, facts.update->signer);
      // The manifest's word for the script, which the record does not repeat.
      EXPECT_EQ(live.scriptSha256, std::string(64, 'f'));
      live.scriptSha256.clear();
    }
    EXPECT_EQ(RunJson(*parsed), RunJson(live)) << record;
    EXPECT_EQ(RunKey(*parsed), RunKey(live));
  }
}

TEST(ParseRunRecord, RefusesWhatIsNoWholeRecord) {
  QTemporaryDir dir;
  const Runs runs(dir.path().toStdString());
  const std::string whole = Runs::Record(runs.EveryKind().front());
  // Cut at the start of the summary line, as when a run is killed just before it could write its
  // summary.
  const std::string untilSummary = whole.substr(0, whole.find("summary\n"));
  // Cut at the first "duration", inside the summary. The parse must give the same reason as for a
  // record with no summary at all.
  const std::string untilOutcome = whole.substr(0, whole.find("duration"));
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"killed before its summary", untilSummary, "it ends before its summary"},
      {"killed within its summary", untilOutcome, "it ends before its summary"},
      {"another file", "hello\n" + whole, "not a run record"},
      {"empty", "", "not a run record"},
  };
  // Only the start of each error is compared, so the parser may add detail after the reason.
  for (const Case& c : cases) {
    const Expected<HistoryRun> parsed = ParseRunRecord(c.text, "station9");
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_TRUE(parsed.error().starts_with(c.why)) << c.name << ": " << parsed.error();
  }
}

using ImportTest = HistoryTest;
INSTANTIATE_HISTORY_TESTS(ImportTest);

TEST_P(ImportTest, StoresEachRecordOnceAndSaysWhatItLeftOut) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("data"))));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("runs"))));
  const Runs runs(Path("data"));
  std::vector<RunFacts> all = runs.EveryKind();
  for (const RunFacts& facts : all) {
    // Each record is named the way RecordFileName names it. The stored record paths checked below
    // are then exactly these paths.
    Write(Path("runs/" + RecordFileName(facts.startedAt, facts.port)), Runs::Record(facts));
  }
  const std::string killed = Runs::Record(all.front());
  // A record killed before its summary, under a name of its own. The import must skip it and
  // report it.
  Write(Path("runs/2026-01-01T00-00-00_COM1.log"), killed.substr(0, killed.find("summary\n")));
  // A file that is no record at all. It is expected among neither the added nor the skipped ones.
  Write(Path("runs/notes.txt"), "not a record");

  auto history = Open();
  ASSERT_TRUE(history);
  // A run the station stored as it ended is not taken again from its record.
  ASSERT_TRUE(StoreRun(*history, HistoryRunFromFacts(all[1], "", "station9")));
  const auto first = ImportRecords(*history, Path("runs"), "station9");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->added, static_cast<int>(all.size()) - 1);
  EXPECT_EQ(first->alreadyThere, 1);
  // Only the killed record is reported as left out; notes.txt is not in this list.
  ASSERT_EQ(first->skipped.size(), 1u);
  EXPECT_EQ(first->skipped[0].first, Path("runs/2026-01-01T00-00-00_COM1.log"));
  // The planner has statistics of the runs the import added, without waiting for PostgreSQL's
  // autovacuum (or forever, in SQLite).
  QSqlQuery statistics(history->Connection());
  // Each engine keeps planner statistics in its own catalog. A nonzero count shows that the import
  // gathered them itself.
  ASSERT_TRUE(statistics.exec(GetParam() == Backend::Postgres
                                  ? "SELECT COUNT(*) FROM pg_stats WHERE tablename = 'runs'"
                                  : "SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'runs'"));
  ASSERT_TRUE(statistics.next());
  EXPECT_GT(statistics.value(0).toInt(), 0);
  // A second import of the same folder adds nothing. It counts every record, all[1] included, as
  // already there.
  const auto again = ImportRecords(*history, Path("runs"), "station9");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->added, 0);
  EXPECT_EQ(again->alreadyThere, static_cast<int>(all.size()));

  const std::vector<HistoryRun> stored = All(*history);
  ASSERT_EQ(stored.size(), all.size());
  for (const RunFacts& facts : all) {
    HistoryRun live = HistoryRunFromFacts(facts, "", "station9");
    live.scriptSha256.clear();  // what a package's manifest says of its script is not in its record
    const auto found = std::find_if(stored.begin(), stored.end(),
                                    [&](const HistoryRun& r) { return RunKey(r) == RunKey(live); });
    ASSERT_NE(found, stored.end()) << RunKey(live);
    HistoryRun back = *found;
    // all[1] was stored from its facts with an empty record path before any import. Its stored
    // path is therefore left unchecked.
    if (&facts != &all[1]) {
      EXPECT_EQ(back.recordPath, Path("runs/" + RecordFileName(facts.startedAt, facts.port)));
    }
    // Emptied to match live, which was built with an empty record path.
    back.recordPath = "";
    EXPECT_EQ(RunJson(back), RunJson(live));
  }
}

}  // namespace
