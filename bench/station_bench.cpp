// station_bench: updater-cli as a production station. Prints every figure on a line of its own
// and writes them as the "station" section of docs/performance.md.
//
//   bench/run-station-bench          (Release build in build-release/, then runs this)
//   station_bench PROGRAM_FOLDER DOCS_FOLDER [--devices N] [--loop-runs N]
//
// Side by side: N simulated devices (default 8), each paced at 57600 bit/s, in this process
// (sim::PtyServer), run the demo script and then the heavy script through one updater-cli on
// all N ports; the same script on one device alone is the reference. One after another:
// updater-cli --loop against one unpaced simulated device, which starts again each time its
// port is opened, for --loop-runs runs (default 500).

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "bench/pagesection.h"
#include "bench/processprobe.h"
#include "bench/stationsection.h"
#include "sim/demo.h"
#include "sim/demofiles.h"
#include "sim/ptyserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Words per effect file in the heavy script; the page counts each resulting file as 2 × 2000 + 13
// = 4013 statements.
constexpr unsigned kHeavyEffectWords = 2000;  // as the program's benchmark has it
// RunOn samples the children at this period, and it is also the poll timeout on the station's
// output.
constexpr auto kSamplePeriod = 100ms;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Owns the simulated devices of one measurement; each PtyServer lives on the heap, so its address
// stays fixed while the vector grows.
struct Devices {
  std::vector<std::unique_ptr<sim::PtyServer>> servers;
  // Creates and starts the servers in order and stops at the first one that fails, returning
  // false. The servers already made, including the one that failed, stay in servers and are
  // stopped by the destructor.
  bool Start(unsigned count, const sim::DeviceOptions& options) {
    for (unsigned k = 0; k < count; ++k) {
      servers.push_back(std::make_unique<sim::PtyServer>(options));
      std::string error;
      if (!servers.back()->Start(&error)) {
        std::fprintf(stderr, "station_bench: %s\n", error.c_str());
        return false;
      }
    }
    return true;
  }
  // The destructor runs when a measurement's scope ends, so the devices of one run are gone before
  // the next run's devices start.
  ~Devices() {
    for (auto& server : servers) server->Stop();
  }
};

// Runs updater-cli on the devices' ports with `script`; with one device, an ordinary run.
StationRun RunOn(const std::string& folder, const Devices& devices, const std::string& script) {
  // Each device adds a --port pair in the order the servers were started, and the script path
  // comes last.
  std::vector<std::string> argv = {folder + "updater-cli", "--record-dir", folder + "bench-runs"};
  for (const auto& server : devices.servers) {
    argv.push_back("--port");
    argv.push_back(server->SlavePath());
  }
  argv.push_back(folder + script);
  StationRun run;
  ChildProcess station = Launch(argv);
  // The children's CPU and peak memory, sampled until each ends.
  std::map<pid_t, std::pair<double, long>> children;
  for (;;) {
    siginfo_t info{};
    // WNOHANG makes this check non-blocking and WNOWAIT leaves the ended station unreaped, so
    // WaitForEnd can still collect it. info is zeroed first so that si_pid reads 0 while nothing
    // has ended.
    waitid(P_PID, static_cast<id_t>(station.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (info.si_pid == station.pid) break;  // ended; WaitForEnd reaps it
    // Each pass re-reads every current child and overwrites its entry, so the map ends up holding
    // the last sample taken before each child went away.
    for (const pid_t child : Children(station.pid)) {
      const auto cpu = CpuSeconds(child);
      const long peak = StatusKiB(child, "VmHWM");
      // If the CPU read fails, the child's earlier figures stay as they were. A child that was
      // never read successfully is not counted at all.
      if (cpu && peak > 0) children[child] = {*cpu, peak};
    }
    pollfd fd{station.output, POLLIN, 0};  // its output drained, so that it never blocks
    // With no output, a pass waits up to one sample period. When output is ready, the pass reads
    // it and samples again at once.
    if (poll(&fd, 1, static_cast<int>(kSamplePeriod.count())) > 0) {
      char buffer[4096];
      // After end of file, poll keeps reporting the descriptor as ready. The sleep stops the loop
      // from spinning until waitid sees the exit.
      if (read(station.output, buffer, sizeof buffer) <= 0) {
        std::this_thread::sleep_for(kSamplePeriod);
      }
    }
  }
  // The station has already ended, so the 10 s limit only bounds the reap. The CPU and peak from
  // this call become the run's totals.
  const ChildEnd end = WaitForEnd(station, 10s);
  // Only a normal exit with status 0 counts as completed; anything else is printed as FAILED.
  run.completed = end.exited && end.status == 0;
  run.wallSeconds = Seconds(end.at - station.launched);
  run.totalCpu = end.cpuSeconds;
  run.peakKiB = end.peakKiB;
  // std::map iterates in pid order, so index i of childCpu and index i of childPeakKiB always
  // belong to the same child.
  for (const auto& [pid, figures] : children) {
    run.childCpu.push_back(figures.first);
    run.childPeakKiB.push_back(figures.second);
  }
  return run;
}

SideBySide MeasureSideBySide(const std::string& folder, const std::string& label,
                             const std::string& script, unsigned count) {
  SideBySide figures;
  figures.script = label;
  figures.devices = count;
  sim::DeviceOptions options = sim::DemoDeviceOptions();  // paced at 57600 bit/s
  {
    // The reference run comes first, in its own scope. If any device fails to start, that run
    // stays default: completed is false and the times are zero.
    Devices one;
    if (one.Start(1, options)) figures.alone = RunOn(folder, one, script);
  }
  {
    Devices many;
    if (many.Start(count, options)) figures.station = RunOn(folder, many, script);
  }
  // Station wall time over the reference wall time, e.g. 46.0 s against 44.0 s gives 1.045.
  const double ratio = figures.station.wallSeconds / figures.alone.wallSeconds;
  // The sum of the children's last CPU samples. The station's own share printed below is the total
  // minus this sum, e.g. 9.6 s − 8.8 s = 0.8 s.
  const double childCpu =
      std::accumulate(figures.station.childCpu.begin(), figures.station.childCpu.end(), 0.0);
  // The largest single child peak, or 0 when no child was ever sampled.
  const long childPeak = figures.station.childPeakKiB.empty()
                             ? 0
                             : *std::max_element(figures.station.childPeakKiB.begin(),
                                                 figures.station.childPeakKiB.end());
  std::printf("%s alone: %s, wall %.2f s, CPU %.2f s, peak memory %.1f MB\n", label.c_str(),
              figures.alone.completed ? "completed" : "FAILED", figures.alone.wallSeconds,
              figures.alone.totalCpu, figures.alone.peakKiB / 1024.0);
  // CPU per device is the whole total, station and children together, divided by count.
  std::printf(
      "%s, %u ports: %s, wall %.2f s (%.3f x alone), CPU %.2f s in all, %.3f s per "
      "device; children %zu, CPU %.2f s together, station itself %.2f s; peak memory "
      "per child %.1f MB\n",
      label.c_str(), count, figures.station.completed ? "completed" : "FAILED",
      figures.station.wallSeconds, ratio, figures.station.totalCpu,
      figures.station.totalCpu / count, figures.station.childCpu.size(), childCpu,
      figures.station.totalCpu - childCpu, childPeak / 1024.0);
  return figures;
}

LoopFigures MeasureLoop(const std::string& folder, const std::string& script, unsigned runs) {
  LoopFigures figures;
  figures.runs = runs;
  // Default options leave the line unpaced, so the loop's bytes are not slowed to a line rate.
  sim::DeviceOptions options;  // unpaced
  sim::PtyServer device(options);
  std::string error;
  if (!device.Start(&error)) {
    std::fprintf(stderr, "station_bench: %s\n", error.c_str());
    return figures;
  }
  // One long-lived --loop process repeats the script. It keeps its run records apart from the
  // side-by-side runs.
  ChildProcess loop = Launch({folder + "updater-cli", "--loop", "--port", device.SlavePath(),
                              "--record-dir", folder + "bench-loop-runs", folder + script});
  // Each run's end is recognised by this line in the output. Time, CPU and descriptor count are
  // sampled as soon as it arrives.
  const std::string completed = "Program operation completed\n";
  std::vector<Clock::time_point> ends;
  std::vector<double> cpu;
  std::vector<size_t> fds;
  // Holds output not yet matched, so a marker split across two reads is still found once the
  // second read arrives.
  std::string pending;
  // An upper bound of 30 s per run, e.g. 15000 s for the default 500 runs.
  const auto deadline = Clock::now() + std::chrono::seconds(30 * runs);
  while (ends.size() < runs && Clock::now() < deadline) {
    pollfd fd{loop.output, POLLIN, 0};
    // A second with no output just loops again, so the deadline is still checked regularly.
    if (poll(&fd, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(loop.output, buffer, sizeof buffer);
    // End of output or a read error ends the loop early; reached will then be false.
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t at = 0;
    while ((at = pending.find(completed)) != std::string::npos) {
      // Erases everything up to and including the marker, so the same marker is never counted
      // twice.
      pending.erase(0, at + completed.size());
      ends.push_back(Clock::now());
      cpu.push_back(CpuSeconds(loop.pid).value_or(0));
      fds.push_back(OpenDescriptors(loop.pid));
      const unsigned done = static_cast<unsigned>(ends.size());
      // Resident memory is read every 50th run, e.g. runs 50, 100 … 500. The run-50 reading is the
      // baseline, and the reading at run number runs is the end value.
      if (done % 50 == 0) {
        const long rss = StatusKiB(loop.pid, "VmRSS");
        figures.rssSamples.emplace_back(done, rss);
        if (done == 50) figures.rssAt50KiB = rss;
        if (done == runs) figures.rssAtEndKiB = rss;
      }
    }
  }
  // Read before Terminate, while the process still exists.
  figures.cpuSeconds = CpuSeconds(loop.pid).value_or(0);
  Terminate(loop, 20s);
  device.Stop();
  // Two windows of 50 are needed. With runs = 101, the wall-time windows are ends[0..50] and
  // ends[50..100], and the descriptor windows are [0,50) and [51,101).
  figures.reached = ends.size() == runs && runs > 100;
  if (!figures.reached) {
    std::fprintf(stderr, "station_bench: the loop made %zu runs of %u\n", ends.size(), runs);
    return figures;
  }
  // The fewest and most open descriptors over fds[from, to), where to is one past the last index.
  const auto range = [&](size_t from, size_t to) {
    const auto [low, high] = std::minmax_element(fds.begin() + from, fds.begin() + to);
    return std::pair{*low, *high};
  };
  figures.fdsFirst50 = range(0, 50);
  // The last 50 runs are indices runs-50 to runs-1, e.g. 450 to 499 for 500 runs.
  figures.fdsLast50 = range(runs - 50, runs);
  // Fifty intervals from the end of run 1 to the end of run 51 give the mean of runs 2 to 51, e.g.
  // 5.20 s / 50 = 104 ms.
  figures.first50Seconds = Seconds(ends[50] - ends[0]) / 50;
  // The same for the last fifty intervals; for 500 runs this spans ends[449] to ends[499].
  figures.last50Seconds = Seconds(ends[runs - 1] - ends[runs - 51]) / 50;
  // CPU per run uses the same end points, so CPU and wall time cover the same runs.
  figures.first50Cpu = (cpu[50] - cpu[0]) / 50;
  figures.last50Cpu = (cpu[runs - 1] - cpu[runs - 51]) / 50;
  std::printf(
      "loop, %u runs: resident memory %.1f MB at run 50, %.1f MB at run %u (%+.0f kB); "
      "open descriptors at a run's end %zu-%zu over runs 1-50, %zu-%zu over the last "
      "50; mean run %.1f ms (runs 2-51), %.1f ms (last 50), %+.2f %%; CPU a run %.1f ms "
      "(runs 2-51), %.1f ms (last 50), %+.2f %%; CPU %.2f s in all\n",
      runs, figures.rssAt50KiB / 1024.0, figures.rssAtEndKiB / 1024.0, runs,
      static_cast<double>(figures.rssAtEndKiB - figures.rssAt50KiB), figures.fdsFirst50.first,
      figures.fdsFirst50.second, figures.fdsLast50.first, figures.fdsLast50.second,
      figures.first50Seconds * 1000, figures.last50Seconds * 1000,
      (figures.last50Seconds / figures.first50Seconds - 1) * 100, figures.first50Cpu * 1000,
      figures.last50Cpu * 1000, (figures.last50Cpu / figures.first50Cpu - 1) * 100,
      figures.cpuSeconds);
  for (const auto& [run, rss] : figures.rssSamples) {
    std::printf("loop: resident memory after run %u: %ld kB\n", run, rss);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: station_bench PROGRAM_FOLDER DOCS_FOLDER [--devices N] "
                 "[--loop-runs N]\n");
    return 2;
  }
  std::string folder = argv[1];
  // A trailing '/' is added because every path below is built as folder + file name.
  if (!folder.ends_with('/')) folder += '/';
  const std::string docs = argv[2];
  unsigned devices = 8;
  unsigned loopRuns = 500;
  // Options are read in name-value pairs from argv[3]. An unknown name is skipped along with its
  // value, a trailing name with no value is ignored, and std::stoul throws on a value it cannot
  // parse.
  for (int k = 3; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    if (option == "--devices") devices = static_cast<unsigned>(std::stoul(argv[k + 1]));
    if (option == "--loop-runs") loopRuns = static_cast<unsigned>(std::stoul(argv[k + 1]));
  }
  // The heavy script as the program's benchmark has it; a short one for the loop.
  bool ok = WriteTextLines(folder + "bench-boot.hex", HexImage(0x4000, 0x2000, 21));
  // Four 32 KiB bank images, the first from 0x0000 and the rest from 0x8000. The loop stops at the
  // first write that fails.
  for (unsigned bank = 0; bank < 4 && ok; ++bank) {
    ok = WriteTextLines(folder + "bench-keyb" + std::to_string(bank) + ".hex",
                        HexImage(bank == 0 ? 0x0000 : 0x8000, 0x8000, 31 + bank));
  }
  // The && chain stops at the first failed write. The loop script is kept short so each of its
  // many runs stays brief.
  ok = ok &&
       WriteTextLines(folder + "bench-prom1.svf", EffectFile("PROM 1", kHeavyEffectWords, 5)) &&
       WriteTextLines(folder + "bench-prom2.svf", EffectFile("PROM 2", kHeavyEffectWords, 9)) &&
       WriteTextLines(
           folder + "bench-heavy.ini",
           {"PB bench-boot.hex", "P0 bench-keyb0.hex", "P1 bench-keyb1.hex", "P2 bench-keyb2.hex",
            "P3 bench-keyb3.hex", "P5 bench-prom2.svf", "P4 bench-prom1.svf"}) &&
       WriteTextLines(folder + "bench-loop.ini", {"PB bench-boot.hex", "V0 0105"});
  if (!ok) {
    std::fprintf(stderr, "station_bench: cannot write the data files into %s\n", folder.c_str());
    return 1;
  }
  // The load average is read before and after all the measurements, so the page can show whether
  // other work shared the machine.
  const std::string loadBefore = LoadAverage();
  std::printf("load average before: %s\n", loadBefore.c_str());
  std::vector<SideBySide> sides;
  // script.ini is not written here; the demo's files are expected beside the programs already.
  sides.push_back(MeasureSideBySide(folder, "Demo script", "script.ini", devices));
  sides.push_back(MeasureSideBySide(folder, "Heavy script", "bench-heavy.ini", devices));
  const LoopFigures loop = MeasureLoop(folder, "bench-loop.ini", loopRuns);
  const std::string loadAfter = LoadAverage();
  std::printf("load average after: %s\n", loadAfter.c_str());
  // Failed runs still reach the page: side-by-side rows are marked NOT ALL COMPLETED, and an
  // unreached loop leaves its rows out.
  if (!WriteSection(docs + "/performance.md", "station",
                    StationSection(ProgramsName(folder), sides, loop, loadBefore, loadAfter))) {
    std::fprintf(stderr, "station_bench: cannot write %s/performance.md\n", docs.c_str());
    return 1;
  }
  return 0;
}
