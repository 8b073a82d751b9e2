// Where the history is, how a place is chosen, the bounds of a question and how answers print.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "history/historyformat.h"
#include "history/location.h"
#include "history/timebound.h"

namespace {

// The cases cover a plain path read as SQLite, and PostgreSQL addresses with or without a port and
// with the host given as a query parameter. That host is a socket folder, with %20 decoded to a
// space. The port is 0 wherever none is given, and text keeps the input exactly as written.
TEST(ParseHistoryLocation, ReadsAFileOrAPostgresAddress) {
  struct Case {
    std::string text;
    HistoryLocation::Kind kind;
    std::string path, host;
    int port;
    std::string user, database;
  } cases[] = {
      {"/var/lib/updater/history.sqlite", HistoryLocation::Kind::Sqlite,
       "/var/lib/updater/history.sqlite", "", 0, "", ""},
      {"postgresql://quality@db.line3.example:5433/updates", HistoryLocation::Kind::Postgres, "",
       "db.line3.example", 5433, "quality", "updates"},
      {"postgresql://quality@db/updates", HistoryLocation::Kind::Postgres, "", "db", 0, "quality",
       "updates"},
      {"postgres:///updates?host=/run/postgresql", HistoryLocation::Kind::Postgres, "",
       "/run/postgresql", 0, "", "updates"},
      {"postgresql://postgres@/h1?host=/tmp/pg%20x&port=5544", HistoryLocation::Kind::Postgres, "",
       "/tmp/pg x", 5544, "postgres", "h1"},
  };
  for (const Case& c : cases) {
    const Expected<HistoryLocation> location = ParseHistoryLocation(c.text);
    ASSERT_TRUE(location) << c.text << ": " << location.error();
    EXPECT_EQ(location->kind, c.kind) << c.text;
    EXPECT_EQ(location->path, c.path) << c.text;
    EXPECT_EQ(location->host, c.host) << c.text;
    EXPECT_EQ(location->port, c.port) << c.text;
    EXPECT_EQ(location->user, c.user) << c.text;
    EXPECT_EQ(location->database, c.database) << c.text;
    EXPECT_EQ(location->text, c.text);
  }
}

TEST(ParseHistoryLocation, RefusesAPasswordInTheAddressAndSaysWhereItBelongs) {
  // The cases are a password after the user, an empty one after a bare colon, and one given as a
  // query parameter. Each must be refused, with an error that points to ~/.pgpass and PGPASSFILE
  // and never repeats the secret.
  for (const char* text :
       {"postgresql://quality:s3cret@db/updates", "postgresql://quality:@db/updates",
        "postgres://quality:s3cret@db:5432/updates",
        "postgresql://quality@db/updates?password=s3cret"}) {
    const Expected<HistoryLocation> location = ParseHistoryLocation(text);
    ASSERT_FALSE(location) << text;
    EXPECT_NE(location.error().find("~/.pgpass"), std::string::npos) << location.error();
    EXPECT_NE(location.error().find("PGPASSFILE"), std::string::npos) << location.error();
    EXPECT_EQ(location.error().find("s3cret"), std::string::npos) << location.error();
  }
  // A port is no password.
  EXPECT_TRUE(ParseHistoryLocation("postgresql://db:5432/updates"));
  // A command-line address that is refused is reported with the option's name in front of the
  // parse error.
  const auto chosen = ChooseHistoryDatabase(std::string("postgresql://q:pw@db/u"), {});
  ASSERT_FALSE(chosen);
  EXPECT_TRUE(chosen.error().starts_with("--history-db: ")) << chosen.error();
}

class ChooseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folders_ = {Folder("etc"), Folder("config"), Folder("state")};
  }
  std::string Folder(const char* name) const { return dir_.filePath(name).toStdString(); }
  // Writes the key history/database into an INI file named updater.conf in the given folder. This
  // is the file ChooseHistoryDatabase is expected to read there.
  void Configure(const std::string& folder, const QString& database) {
    QSettings settings(QString::fromStdString(folder) + "/updater.conf", QSettings::IniFormat);
    settings.setValue("history/database", database);
  }
  // A refusal becomes "refused: " plus its error, so one string comparison checks either result.
  std::string Chosen(const std::optional<std::string>& commandLine = {}) const {
    const auto location = ChooseHistoryDatabase(commandLine, folders_);
    return location ? location->text : "refused: " + location.error();
  }
  QTemporaryDir dir_;
  HistoryFolders folders_;
};

TEST_F(ChooseTest, TheCommandLineWinsThenTheUsersFileThenTheSystemsThenTheDefault) {
  // With nothing configured, the default is a SQLite file in the state folder, and the pending
  // folder lies beside it.
  EXPECT_EQ(Chosen(), Folder("state") + "/history.sqlite");
  EXPECT_EQ(PendingFolder(folders_), Folder("state") + "/history-pending");
  Configure(folders_.systemConfig, "postgresql://line@db/system");
  EXPECT_EQ(Chosen(), "postgresql://line@db/system");
  Configure(folders_.userConfig, "/home/me/mine.sqlite");
  EXPECT_EQ(Chosen(), "/home/me/mine.sqlite");
  EXPECT_EQ(Chosen(std::string("postgresql://me@db/cli")), "postgresql://me@db/cli");
  // The user's file now holds an address with a password. The choice is refused, naming that file,
  // and does not fall back to the system's valid address.
  Configure(folders_.userConfig, "postgresql://me:pw@db/mine");
  EXPECT_EQ(Chosen(), "refused: " + folders_.userConfig + "/updater.conf: " +
                          ParseHistoryLocation("postgresql://me:pw@db/mine").error());
}

TEST(ParseTimeBound, TakesDatesAndTimesBackFromNow) {
  // "now" is fixed in local time. Every relative case is then an exact number of milliseconds
  // before it, for example "2d" is now − 172800000.
  const int64_t now = QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toMSecsSinceEpoch();
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"8h", now - 8 * 3600000},
      {"2d", now - 2 * 86400000},
      {"30m", now - 30 * 60000},
      {"1w", now - 7 * 86400000},
      {"45s", now - 45000},
      {" 3 d", now - 3 * 86400000},
      {"2026-12-15", QDateTime(QDate(2026, 12, 15), QTime(0, 0)).toMSecsSinceEpoch()},
      {"2026-12-15T14:00", QDateTime(QDate(2026, 12, 15), QTime(14, 0)).toMSecsSinceEpoch()},
      {"2026-12-15T14:00:30Z",
       QDateTime(QDate(2026, 12, 15), QTime(14, 0, 30), QTimeZone::utc()).toMSecsSinceEpoch()},
      {"2026-12-15T14:00:30+01:00",
       QDateTime(QDate(2026, 12, 15), QTime(13, 0, 30), QTimeZone::utc()).toMSecsSinceEpoch()},
  };
  for (const Case& c : cases) {
    const Expected<int64_t> bound = ParseTimeBound(c.text, now);
    ASSERT_TRUE(bound) << c.text << ": " << bound.error();
    EXPECT_EQ(*bound, c.expected) << c.text;
  }
  // A missing number or unit, an unknown unit, a negative span, a month 13 and an hour 25 all get
  // the same message. That message quotes the input and gives the accepted forms.
  for (const char* bad :
       {"", "8", "h", "8x", "-2d", "2026-13-01", "yesterday", "2026-12-15T25:00"}) {
    const Expected<int64_t> bound = ParseTimeBound(bad, now);
    ASSERT_FALSE(bound) << bad;
    EXPECT_EQ(bound.error(), "\"" + std::string(bad) +
                                 "\" is neither a date (2026-12-15, 2026-12-15T14:00) nor a time "
                                 "back from now (30m, 8h, 2d, 1w)");
  }
}

// Every run starts at 14:03:22 on a clock at UTC+1, with the offset stored as 60 minutes. The
// error line is 4 only when an error is given.
HistoryRun MadeRun(const char* port, const char* outcome, const char* error, double seconds) {
  HistoryRun run;
  run.startedMs =
      QDateTime(QDate(2026, 12, 15), QTime(14, 3, 22), QTimeZone(3600)).toMSecsSinceEpoch();
  run.utcOffsetMinutes = 60;
  run.host = "station1";
  run.port = port;
  run.deviceId = "0417";
  run.release = "4.2";
  run.outcome = outcome;
  run.error = error;
  run.errorLine = *error ? 4 : 0;
  run.seconds = seconds;
  return run;
}

TEST(RunsTable, LinesUpTheColumnsAndCutsToTheWidth) {
  const std::vector<HistoryRun> runs = {MadeRun("COM1", "completed", "", 9.763),
                                        MadeRun("/dev/serial/by-id/usb-FTDI_FT232R", "error",
                                                "Error in upload, try again !!!", 2.04)};
  // At width 200 nothing is cut. Columns are padded to their widest cell, except the long port,
  // which is cut to its column with "…". Durations show one decimal, a missing error shows as "-",
  // and an error gets its line number appended.
  EXPECT_EQ(
      RunsTable(runs, 200),
      "Started              Station   Port            Device ID  Release  Outcome    Duration  "
      "Error\n"
      "2026-12-15 14:03:22  station1  COM1            0417       4.2      completed  9.8 s     -\n"
      "2026-12-15 14:03:22  station1  /dev/serial/b…  0417       4.2      error      2.0 s     "
      "Error in upload, try again !!! (line 4)\n");
  // At width 60, each of the three lines is padded or cut to exactly 60 characters. The last one
  // ends in "…", because the error is what gets cut.
  const QStringList narrow =
      QString::fromStdString(RunsTable(runs, 60)).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(narrow.size(), 3);
  for (const QString& line : narrow) EXPECT_EQ(line.size(), 60) << line.toStdString();
  EXPECT_TRUE(narrow[2].endsWith(QString::fromUtf8("…"))) << narrow[2].toStdString();
  EXPECT_EQ(RunsTable({}, 80), "no run\n");
}

TEST(SummaryTable, GivesEachGroupsCountsMedianAndErrors) {
  // The fields are, in order: the group's label, the runs, the completed ones, the failed ones,
  // the median in seconds, and each error with its count.
  SummaryRow day{
      "2026-12-15", 5, 2, 3, 10, {{"Bad type of device !!!", 2}, {"time-out after 30 s", 1}}};
  SummaryRow quiet{"2026-12-14", 1, 1, 0, 9.5, {}};
  EXPECT_EQ(SummaryTable({day, quiet}, SummaryBy::Day, 200),
            "Day         Runs  Completed  Failed  Median  Most frequent errors\n"
            "2026-12-15  5     2          3       10.0 s  Bad type of device !!! (2); time-out "
            "after 30 s (1)\n"
            "2026-12-14  1     1          0       9.5 s   -\n");
  // In JSON, the label is stored under the key named by the grouping, "station" here, whatever the
  // label text is.
  const QJsonObject json =
      QJsonDocument::fromJson(QByteArray::fromStdString(SummaryJson({day}, SummaryBy::Station)))
          .object();
  EXPECT_EQ(json["by"].toString(), "station");
  const QJsonObject group = json["groups"].toArray().at(0).toObject();
  EXPECT_EQ(group["station"].toString(), "2026-12-15");
  EXPECT_EQ(group["median_seconds"].toDouble(), 10);
  EXPECT_EQ(group["top_errors"].toArray().at(0).toObject()["count"].toInt(), 2);
}

}  // namespace
