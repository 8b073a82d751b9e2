// history_bench: the run history with 100,000 runs, in SQLite and in PostgreSQL (a server of
// its own, started as the tests start theirs, but writing to the disk as a line's server does).
// For each it prints: the cost of storing one run as the writer does (a transaction a run), the
// cost per run of an import's batches, the time of one device's history (the goal: under 50 ms
// at 100,000 runs), of a release's newest 50 runs, and of the summaries per day and per station.
//
// Usage: history_bench [RUNS]   (default 100000; the first 2000 are stored one by one)

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "history/database.h"
#include "history/postgres_server.h"  // tests/history/
#include "history/query.h"
#include "history/store.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int kDevices = 1000;
constexpr int kOneByOne = 2000;

// A station's run: four stations, four ports, a thousand devices, three releases, a run every
// minute and a half or so; one in ten fails with one of a few errors.
HistoryRun MadeRun(int n, std::mt19937& random) {
  HistoryRun run;
  run.startedMs = 1797000000000 + int64_t{n} * 90000 + static_cast<int64_t>(random() % 1000);
  run.utcOffsetMinutes = 60;
  run.seconds = 6 + (random() % 4000) / 1000.0;
  run.host = "station" + std::to_string(n % 4);
  run.port = "COM" + std::to_string(1 + (n / 4) % 4);
  run.device = "/dev/ttyUSB" + std::to_string((n / 4) % 4);
  run.programVersion = "1.8.0.5";
  run.mode = "auto";
  run.speed = "fast";
  run.release = n < 40000 ? "4.0" : n < 80000 ? "4.1" : "4.2";
  run.packagePath = "/srv/updates/release-" + run.release + ".upd";
  run.packageSha256 = std::string(64, 'a');
  run.signer = "B4A59C3D1E2F0718";
  run.folder = "/srv/updates";
  run.script = "/srv/updates/script.ini";
  char id[8];
  std::snprintf(id, sizeof id, "%04X", static_cast<unsigned>(random() % kDevices));
  run.deviceId = id;
  run.bootChecksum = "0A1B";
  run.keyboardId = "5A";
  run.promIds = "0A1C60350A1C5035";
  for (const char* file : {"boot.hex", "keyb0.hex", "keyb1.hex", "prom1.svf", "prom2.svf"}) {
    run.files.push_back({std::string("/srv/updates/") + file, 32768, std::string(64, 'c')});
  }
  for (const char* component : {"boot", "keyb0", "keyb1", "keyb2", "keyb3", "prom1", "prom2"}) {
    run.components.push_back({component, "written", "", "", "0105", 0.9});
  }
  run.holds = "boot written, keyb0-3 written, PROMs written";
  const bool failed = random() % 10 == 0;
  run.outcome = failed ? "error" : "completed";
  run.verdict = failed ? "failed" : "passed";
  if (failed) {
    static const char* errors[] = {"Bad type of device !!!", "Error in upload, try again !!!",
                                   "Error while opening /dev/ttyUSB0", "time-out after 30 s"};
    run.error = errors[random() % 4];
    run.errorLine = 4;
    run.errorText = "P0 keyb0.hex";
  }
  run.recordPath = "/home/line/.local/state/updater/runs/run" + std::to_string(n) + ".log";
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median of `times` calls.
double Timed(int times, const std::function<void(int)>& call) {
  std::vector<double> ms;
  for (int k = 0; k < times; ++k) {
    const auto start = Clock::now();
    call(k);
    ms.push_back(MsSince(start));
  }
  return Median(ms);
}

// One device's history, a release's newest runs, and the summaries, each timed.
void Questions(const char* name, HistoryDatabase& history, int runs, const char* when) {
  size_t found = 0;
  const double device = Timed(50, [&](int k) {
    HistoryFilter filter;
    char id[8];
    std::snprintf(id, sizeof id, "%04X", (k * 37) % kDevices);
    filter.deviceId = id;
    found += QueryRuns(history, filter)->size();
  });
  std::printf(
      "%s%s: one device's history, all its runs with files and components (%zu runs on "
      "average): median %.2f ms over 50 devices\n",
      name, when, found / 50, device);
  const double release = Timed(20, [&](int) {
    HistoryFilter filter;
    filter.release = "4.1";
    filter.limit = 50;
    QueryRuns(history, filter);
  });
  std::printf("%s%s: a release's newest 50 runs: median %.2f ms\n", name, when, release);
  const double lastDay = Timed(10, [&](int) {
    HistoryFilter filter;
    filter.sinceMs = 1797000000000 + int64_t{runs} * 90000 - 86400000;
    Summarize(history, filter, SummaryBy::Day);
  });
  std::printf("%s%s: summary of the last day (960 runs): median %.2f ms\n", name, when, lastDay);
  const double days = Timed(5, [&](int) { Summarize(history, {}, SummaryBy::Day); });
  std::printf("%s%s: summary per day of all %d runs: median %.1f ms\n", name, when, runs, days);
  const double stations = Timed(5, [&](int) { Summarize(history, {}, SummaryBy::Station); });
  std::printf("%s%s: summary per station of all %d runs: median %.1f ms\n", name, when, runs,
              stations);
}

bool Measure(const char* name, const HistoryLocation& location, int runs) {
  auto opened = HistoryDatabase::Open(location);
  if (!opened) {
    std::printf("%s: %s\n", name, opened.error().c_str());
    return false;
  }
  HistoryDatabase& history = **opened;
  std::mt19937 random(20261218);
  const int oneByOne = std::min(runs, kOneByOne);
  std::vector<double> single;
  for (int n = 0; n < oneByOne; ++n) {
    const HistoryRun run = MadeRun(n, random);
    const auto start = Clock::now();
    if (!StoreRun(history, run)) {
      std::printf("%s: a run was refused\n", name);
      return false;
    }
    single.push_back(MsSince(start));
  }
  std::printf(
      "%s: store one run (a transaction a run, as the writer): median %.2f ms, mean %.2f ms\n",
      name, Median(single), [&] {
        double sum = 0;
        for (double ms : single) sum += ms;
        return sum / static_cast<double>(single.size());
      }());
  const auto bulkStart = Clock::now();
  std::vector<HistoryRun> batch;
  for (int n = oneByOne; n < runs; ++n) {
    batch.push_back(MadeRun(n, random));
    if (batch.size() == 500 || n + 1 == runs) {
      if (!StoreRuns(history, batch)) {
        std::printf("%s: a batch was refused\n", name);
        return false;
      }
      batch.clear();
    }
  }
  if (runs > oneByOne) {
    std::printf("%s: store in batches of 500 (as an import): %.3f ms a run, %.1f s for %d runs\n",
                name, MsSince(bulkStart) / (runs - oneByOne), MsSince(bulkStart) / 1000,
                runs - oneByOne);
  }

  // The room a run takes, with its files, components and indexes: what a line's server must
  // plan for over the years.
  QSqlQuery size(history.Connection());
  const bool postgres = location.kind == HistoryLocation::Kind::Postgres;
  if (!postgres) size.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const double bytes =
      postgres ? (size.exec("SELECT pg_database_size(current_database())") && size.next()
                      ? size.value(0).toDouble()
                      : 0)
               : static_cast<double>(QFileInfo(QString::fromStdString(location.path)).size());
  std::printf("%s: the database holds %d runs in %.1f MB: %.0f bytes a run\n", name, runs,
              bytes / 1e6, bytes / runs);

  Questions(name, history, runs, "");
  // The statistics the planners choose an index by: PostgreSQL's autovacuum takes them within
  // a minute or so of a large change, SQLite only when asked.
  QSqlQuery analyze(history.Connection());
  analyze.exec("ANALYZE");
  Questions(name, history, runs, " (after ANALYZE)");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  QTemporaryDir folder;
  HistoryLocation sqlite;
  sqlite.path = folder.filePath("history.sqlite").toStdString();
  sqlite.text = sqlite.path;
  bool ok = Measure("SQLite", sqlite, runs);

  PostgresServer server(PostgresServer::Durability::Durable);
  if (!server.Problem().empty()) {
    std::printf("PostgreSQL: %s\n", server.Problem().c_str());
    return 1;
  }
  std::string problem;
  const HistoryLocation postgres = server.FreshDatabase(&problem);
  if (!problem.empty()) {
    std::printf("PostgreSQL: %s\n", problem.c_str());
    return 1;
  }
  ok = Measure("PostgreSQL", postgres, runs) && ok;
  server.Stop();
  return ok ? 0 : 1;
}
