#pragma once
// The history's cases run alike on SQLite and on a PostgreSQL server of the tests' own: each
// test gets a database of its own, and a way to a database that does not answer until the test
// opens it.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "history/database.h"
#include "history/historyrun.h"
#include "history/location.h"
#include "history/query.h"
#include "postgres_server.h"

enum class Backend { Sqlite, Postgres };

// The test process's PostgreSQL server, started at the first call and stopped when the tests end.
inline PostgresServer& SharedServer() {
  class StopAtEnd : public ::testing::Environment {
   public:
    void TearDown() override { PostgresServer::Shared().Stop(); }
  };
  static PostgresServer& server = []() -> PostgresServer& {
    ::testing::AddGlobalTestEnvironment(new StopAtEnd);  // gtest owns it
    return PostgresServer::Shared();
  }();
  return server;
}

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// A database of the test's own on `backend`: a file in `dir`, or a fresh database of the shared
// server; `problem` says why there is none.
inline HistoryLocation TestLocation(Backend backend, const QTemporaryDir& dir,
                                    std::string* problem) {
  if (backend == Backend::Sqlite) {
    return *ParseHistoryLocation(dir.filePath("history.sqlite").toStdString());
  }
  PostgresServer& server = SharedServer();
  *problem = server.Problem();
  return problem->empty() ? server.FreshDatabase(problem) : HistoryLocation();
}

// The database at `location`, reached by a way that is closed until OpenTheWay(): for SQLite a
// file stands where its folder should be, for PostgreSQL the socket's folder is a link to
// nowhere.
inline HistoryLocation ClosedWay(Backend backend, const HistoryLocation& location,
                                 const QTemporaryDir& dir) {
  const QString way = dir.filePath("way");
  if (backend == Backend::Postgres) {
    return PostgresServer::Address(location.database, way.toStdString());
  }
  QFile blocker(way);
  EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
  return *ParseHistoryLocation((way + "/history.sqlite").toStdString());
}
inline void OpenTheWay(Backend backend, const QTemporaryDir& dir) {
  const QString way = dir.filePath("way");
  if (backend == Backend::Postgres) {
    ASSERT_TRUE(QFile::link(QString::fromStdString(SharedServer().SocketFolder()), way));
  } else {
    ASSERT_TRUE(QFile::remove(way));
  }
}

class HistoryTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    std::string problem;
    location_ = TestLocation(GetParam(), dir_, &problem);
    ASSERT_EQ(problem, "");
  }

  std::string Path(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
  }

  std::unique_ptr<HistoryDatabase> Open(const HistoryLocation& location) {
    auto history = HistoryDatabase::Open(location);
    EXPECT_TRUE(history) << history.error();
    return history ? std::move(*history) : nullptr;
  }
  std::unique_ptr<HistoryDatabase> Open() { return Open(location_); }

  HistoryLocation ClosedWay() { return ::ClosedWay(GetParam(), location_, dir_); }
  void OpenTheWay() { ::OpenTheWay(GetParam(), dir_); }

  std::vector<HistoryRun> All(HistoryDatabase& history, HistoryFilter filter = {}) {
    auto runs = QueryRuns(history, filter);
    EXPECT_TRUE(runs) << runs.error();
    return runs ? *runs : std::vector<HistoryRun>{};
  }

  QTemporaryDir dir_;
  HistoryLocation location_;
};

#define INSTANTIATE_HISTORY_TESTS(suite)                                                    \
  INSTANTIATE_TEST_SUITE_P(Sqlite, suite, ::testing::Values(Backend::Sqlite), BackendName); \
  INSTANTIATE_TEST_SUITE_P(Postgres, suite, ::testing::Values(Backend::Postgres), BackendName)

// A run with every field set; `n` makes its start, station and identifiers its own.
inline HistoryRun SampleRun(int n, const std::string& outcome = "completed") {
  HistoryRun run;
  run.startedMs = 1797000000000 + int64_t{n} * 60000 + 118;
  run.utcOffsetMinutes = 60;
  run.seconds = 9.763 + n;
  run.host = "station" + std::to_string(n % 3);
  run.port = "COM" + std::to_string(1 + n % 4);
  run.device = "/dev/ttyUSB" + std::to_string(n % 4);
  run.programVersion = "1.8.0.5";
  run.mode = n % 2 ? "manual" : "auto";
  run.speed = n % 2 ? "slow" : "fast";
  run.packagePath = "/srv/updates/release-4.2.upd";
  run.packageSha256 = std::string(64, 'a');
  run.release = "4.2";
  run.signer = "B4A59C3D1E2F0718";
  run.folder = "/srv/updates";
  run.script = "/srv/updates/script.ini";
  run.scriptSha256 = std::string(64, 'b');
  run.deviceId = "04" + std::to_string(10 + n % 90);
  run.bootChecksum = "0A1B";
  run.keyboardId = "5A";
  run.promIds = "0A1C60350A1C5035";
  run.files = {{"/srv/updates/boot.hex", 5773, std::string(64, 'c')},
               {"/srv/updates/keyb0.hex", 32768, std::string(64, 'd')}};
  run.components = {{"boot", "written", "", "", "", 1.713},
                    {"keyb0", "partial", "", "", "", 0.5},
                    {"prom2", "skipped", "auto", "0102", "", 0.038},
                    {"general", "version-written", "", "", "0417", 0.058}};
  run.holds =
      "boot written, keyb0 partial, prom2 skipped (version matched), general version-written";
  run.outcome = outcome;
  run.verdict = outcome == "completed" ? "passed" : "failed";
  if (outcome != "completed") {
    run.error = outcome == "timeout" ? "time-out after 30 s" : "Bad type of device !!!";
    run.errorLine = 4;
    run.errorText = "P0 keyb0.hex";
  }
  run.recordPath = "/var/log/runs/run" + std::to_string(n) + ".log";
  return run;
}

inline void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

// A run's JSON as text when a comparison fails.
inline void PrintTo(const QJsonObject& json, std::ostream* out) {
  *out << QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
}
