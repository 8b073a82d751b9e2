// The run history from updater-cli, end to end: runs against the simulated device land in a
// SQLite history of the test's own, are asked back with --history and its filters and summed up
// with --summary; older records come in with --history-import, once however often; a history
// that cannot be opened costs a warning and never the run.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "sim/demofiles.h"
#include "support/temp_folder.h"

namespace {

class HistoryCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // Nobody's updater.conf names another database.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.Path()));
    ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb0.hex", HexImage(0x0000, 0x400, 1)));
    folder_.Write("p.svf", {"STATE RESET IDLE;", "RUNTEST 10 TCK;"});
    folder_.Write("script.ini", {"P0 keyb0.hex", "P4 p.svf", "V4 0200"});
  }
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

  // One run against a simulated device given `device` options; the history is `database`.
  CliOutcome RunOnDevice(const QStringList& device, QStringList args = {}) {
    DevSim sim(device);
    args << "--history-db" << Database();
    CliOutcome outcome = Run(args, sim.Path());
    sim.Stop();
    return outcome;
  }

  // --history's JSON answer for `filters`; the runs, newest first.
  QJsonArray AskRuns(const QStringList& filters) {
    const CliOutcome outcome =
        Run(QStringList{"--history", "--json", "--history-db", Database()} + filters);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return Json(outcome)["runs"].toArray();
  }

  static QJsonObject Json(const CliOutcome& outcome) {
    std::string text;
    for (const std::string& line : outcome.out) text += line + "\n";
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  }

  static std::vector<std::string> States(const QJsonObject& run) {
    std::vector<std::string> states;
    for (const QJsonValue& c : run["components"].toArray()) {
      states.push_back(c["component"].toString().toStdString() + " " +
                       c["state"].toString().toStdString());
    }
    return states;
  }

  QString Database() const { return QString::fromStdString(history_.Path() + "history.sqlite"); }

  TempFolder config_;
  TempFolder history_;
};

// A completed run and one the device broke off both land, with what became of each component,
// the record each left, and answer the filters.
TEST_F(HistoryCliTest, RunsLandInTheHistoryAndAnswerItsQuestions) {
  const CliOutcome completed = RunOnDevice({});
  ASSERT_EQ(completed.status, 0) << completed.err;
  const std::string completedRecord = RecordLine();
  std::filesystem::remove_all(RecordFolder());
  const CliOutcome failed = RunOnDevice({"--fail", "erase"});
  ASSERT_EQ(failed.status, 1) << failed.err;
  const std::string failedRecord = RecordLine();
  EXPECT_EQ(completed.err.find("warning"), std::string::npos) << completed.err;

  const QJsonArray runs = AskRuns({"--device", "0417"});
  ASSERT_EQ(runs.size(), 2);
  const QJsonObject newest = runs[0].toObject();
  const QJsonObject oldest = runs[1].toObject();
  EXPECT_EQ(newest["outcome"].toString(), "error");
  EXPECT_EQ(newest["verdict"].toString(), "failed");
  EXPECT_FALSE(newest["error"].toString().isEmpty());
  EXPECT_EQ(States(newest), (std::vector<std::string>{"keyb0 partial", "prom1 untouched"}));
  EXPECT_EQ(oldest["outcome"].toString(), "completed");
  EXPECT_EQ(States(oldest), (std::vector<std::string>{"keyb0 written", "prom1 written"}));
  EXPECT_EQ(oldest["device_id"].toString(), "0417");
  EXPECT_EQ("run record: " + oldest["record"].toString().toStdString() + "\n", completedRecord);
  EXPECT_EQ("run record: " + newest["record"].toString().toStdString() + "\n", failedRecord);
  EXPECT_EQ(oldest["files"].toArray().size(), 2);

  struct Question {
    const char* name;
    QStringList filters;
    std::vector<QString> outcomes;  // newest first
  } questions[] = {
      {"by outcome", {"--outcome", "completed"}, {"completed"}},
      {"the newest", {"--device", "0417", "--limit", "1"}, {"error"}},
      {"another device", {"--device", "0418"}, {}},
      {"since an hour", {"--since", "1h"}, {"error", "completed"}},
      {"until a day ago", {"--until", "1d"}, {}},
      {"another station", {"--station", "no-such-host"}, {}},
  };
  for (const Question& q : questions) {
    SCOPED_TRACE(q.name);
    std::vector<QString> outcomes;
    for (const QJsonValue& run : AskRuns(q.filters)) outcomes.push_back(run["outcome"].toString());
    EXPECT_EQ(outcomes, q.outcomes);
  }

  // The table, whole when standard output is no terminal.
  const CliOutcome table = Run({"--history", "--history-db", Database()});
  ASSERT_EQ(table.status, 0) << table.err;
  ASSERT_EQ(table.out.size(), 3u);
  EXPECT_TRUE(table.out[0].starts_with("Started ")) << table.out[0];
  EXPECT_NE(table.out[1].find("0417"), std::string::npos) << table.out[1];
  EXPECT_NE(table.out[1].find(" error "), std::string::npos) << table.out[1];
  EXPECT_NE(table.out[2].find(" completed "), std::string::npos) << table.out[2];

  const CliOutcome summary = Run({"--history", "--summary", "--json", "--history-db", Database()});
  ASSERT_EQ(summary.status, 0) << summary.err;
  const QJsonArray groups = Json(summary)["groups"].toArray();
  EXPECT_EQ(Json(summary)["by"].toString(), "day");
  // A group a day the runs started on (one, unless they were made either side of midnight).
  std::set<QString> days;
  for (const QJsonValue& run : AskRuns({})) days.insert(run["started"].toString().left(10));
  ASSERT_EQ(groups.size(), static_cast<qsizetype>(days.size()));
  int grouped = 0, groupedCompleted = 0, groupedFailed = 0;
  for (const QJsonValue& group : groups) {
    EXPECT_TRUE(days.contains(group["day"].toString())) << group["day"].toString().toStdString();
    grouped += group["runs"].toInt();
    groupedCompleted += group["completed"].toInt();
    groupedFailed += group["failed"].toInt();
  }
  EXPECT_EQ(grouped, 2);
  EXPECT_EQ(groupedCompleted, 1);
  EXPECT_EQ(groupedFailed, 1);
  // Both runs were made here (each on a pseudo-terminal of its own: no grouping by port).
  const CliOutcome byStation =
      Run({"--history", "--summary", "--by", "station", "--history-db", Database()});
  ASSERT_EQ(byStation.status, 0) << byStation.err;
  ASSERT_EQ(byStation.out.size(), 2u);
  EXPECT_TRUE(byStation.out[0].starts_with("Station ")) << byStation.out[0];
  EXPECT_NE(byStation.out[1].find(" 2 "), std::string::npos) << byStation.out[1];
}

// Without a run record the run still lands, with no record named.
TEST_F(HistoryCliTest, ARunWithoutARecordStillLands) {
  const CliOutcome outcome = RunOnDevice({}, {"--no-record"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const QJsonArray runs = AskRuns({});
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0]["outcome"].toString(), "completed");
  EXPECT_TRUE(runs[0]["record"].toString().isEmpty()) << runs[0]["record"].toString().toStdString();
}

// Older records come in once: a second import finds them there; a record cut short is left out
// with a warning, the others still come in.
TEST_F(HistoryCliTest, AnImportTwiceAddsEachRunOnce) {
  TempFolder elsewhere;  // the runs themselves go into another history
  for (const QStringList& device : {QStringList{}, QStringList{"--fail", "erase"}}) {
    DevSim sim(device);
    const CliOutcome outcome = Run(
        {"--history-db", QString::fromStdString(elsewhere.Path() + "h.sqlite")}, sim.Path());
    sim.Stop();
    ASSERT_NE(outcome.status, -1) << outcome.err;
  }
  std::ofstream(RecordFolder() + "cut-short.log") << "not a run record\n";
  const QString records = QString::fromStdString(RecordFolder());

  const CliOutcome first = Run({"--history-import", records, "--history-db", Database()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, std::vector<std::string>{"2 runs added, 0 already there"});
  EXPECT_NE(first.err.find("updater-cli: warning: "), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("cut-short.log"), std::string::npos) << first.err;
  const CliOutcome second = Run({"--history-import", records, "--history-db", Database()});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, std::vector<std::string>{"0 runs added, 2 already there"});

  std::vector<QString> outcomes;
  for (const QJsonValue& run : AskRuns({"--device", "0417"})) {
    outcomes.push_back(run["outcome"].toString());
  }
  EXPECT_EQ(outcomes, (std::vector<QString>{"error", "completed"}));
}

// A history that cannot be opened (its folder is a file) costs one warning naming it, before
// the run's last lines; the run completes and its status stays 0. Asking it is an error.
TEST_F(HistoryCliTest, AHistoryThatCannotBeOpenedCostsAWarningNotTheRun) {
  folder_.Write("not-a-folder", {"x"});
  const QString database = Folder() + "not-a-folder/history.sqlite";
  DevSim sim({});
  const CliOutcome outcome = Run({"--history-db", database}, sim.Path());
  sim.Stop();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out.back(), "Program operation completed") << outcome.err;
  const std::vector<std::string> err = SplitOutput(QByteArray::fromStdString(outcome.err));
  int warnings = 0;
  for (const std::string& line : err) {
    if (!line.starts_with("updater-cli: warning: ")) continue;
    ++warnings;
    EXPECT_NE(line.find("not-a-folder"), std::string::npos) << line;
  }
  EXPECT_EQ(warnings, 1) << outcome.err;

  const CliOutcome asked = Run({"--history", "--history-db", database});
  EXPECT_EQ(asked.status, 1);
  EXPECT_TRUE(asked.err.starts_with("updater-cli: error: ")) << asked.err;
  EXPECT_NE(asked.err.find("not-a-folder"), std::string::npos) << asked.err;
}

// Each port's run of a station lands, named by its port.
TEST_F(HistoryCliTest, EachPortOfAStationLands) {
  DevSim first({});
  DevSim second({});
  const CliOutcome outcome =
      Run({"--port", first.Path(), "--port", second.Path(), "--clock-rate", "100",
           "--history-db", Database()});
  first.Stop();
  second.Stop();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<QString> ports;
  for (const QJsonValue& run : AskRuns({"--outcome", "completed"})) {
    ports.push_back(run["port"].toString());
  }
  std::sort(ports.begin(), ports.end());
  std::vector<QString> expected{first.Path(), second.Path()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ports, expected) << outcome.err;
}

// The history's questions open no port: an option of a run with them, or theirs without them,
// is bad usage naming the clash.
TEST_F(HistoryCliTest, OptionsThatClashAreBadUsage) {
  struct Case {
    QStringList args;
    std::string says;
  } cases[] = {
      {{"--history", "--slow"}, "--history opens no port: it takes no --slow"},
      {{"--history", "--port", "3", "--auto"}, "--auto"},
      {{"--history", "script.ini"}, "--history takes no script"},
      {{"--history-import", "runs", "--json"}, "--history-import takes no other option: --json"},
      {{"--history-import", "runs", "--history"}, "--history-import takes no other option"},
      {{"--summary"}, "--summary goes with --history"},
      {{"--device", "0417", "--simulate"}, "--device goes with --history"},
      {{"--history", "--by", "port"}, "--by goes with --summary"},
      {{"--history", "--summary", "--by", "week"}, "--by: a summary is by day"},
      {{"--history", "--since", "yesterday"}, "--since: "},
      {{"--history", "--limit", "0"}, "--limit takes a number of runs above 0"},
      {{"--history", "--history-db", "postgresql://u:pw@db/updates"}, "--history-db: "},
      {{"--simulate", "--history-db", "postgresql://u:pw@db/updates"}, "--history-db: "},
      {{"--check", "--history-db", "h.sqlite"}, "--check takes no other option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliOutcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
  }
}

}  // namespace
