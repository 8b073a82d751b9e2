// updater_bench: how close a whole update comes to the wire's limit, what the program costs
// while idle, and how fast its window comes up; for the program as it is and for its tick-only
// variant. Prints every figure on a line of its own and rewrites docs/performance.md and
// docs/performance.png.
//
//   bench/run-bench                 (Release build in build-release/, then runs this)
//   updater_bench DOCS_FOLDER
//   updater_bench --trace-cost      (only the cost of run records and of the wire trace;
//                                    prints, writes no page)
//
// The simulated device runs inside this process (sim::PtyServer, recording the time of each
// acknowledgement and of the first byte of each line); updater-cli and updater run as child
// processes on its pseudo-terminal. Their data files are written beside them (bench-*).

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/processprobe.h"
#include "bench/recordcost.h"
#include "bench/report.h"
#include "protocol/protocol.h"
#include "sim/demo.h"
#include "sim/demofiles.h"
#include "sim/ptyserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The protocol's pause after a programming command, in seconds. PauseSeconds adds one such pause
// for each P4, P5, S4 or S5 the device received.
constexpr double kProtocolPauseSeconds = kPauseAfterProgramMs / 1000.0;
// The length of each idle CPU window, counted after MeasureIdle's 2 s settling.
constexpr double kIdleSeconds = 10;
// Start-up is timed over several launches and the median is kept, so one slow launch does not set
// the figure.
constexpr int kStartupLaunches = 5;
// Each size gets a bank image, a one-line P0 script and a paced whole run for the plot.
const std::vector<unsigned> kPlotSizesKib = {4, 8, 16, 32};
// Words per effect file; the heavy script's description below counts 2 × 2000 + 13 = 4013
// statements per file.
constexpr unsigned kHeavyEffectWords = 2000;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// main fills these in from the bench executable's own folder, so the programs must sit beside it.
struct Programs {
  std::string folder;  // where the executables and their data files are, with a trailing '/'
  std::string cli;
  std::string window;
};

// What one updater-cli run leaves: the device's timestamps and byte counts, whether the CLI exited
// with status 0, and its CPU and wall time.
struct CliRun {
  sim::LinkRecord record;
  bool completed = false;
  double cpuSeconds = 0;   // of updater-cli
  double wallSeconds = 0;  // launch to exit
};

// Runs `script` through updater-cli against a device with `options`, recording; `extra` goes
// on updater-cli's command line. Run records go beside the programs, not into the user's folder.
CliRun RunCli(const Programs& programs, const std::string& script, bool tickOnly,
              sim::DeviceOptions options, const std::vector<std::string>& extra = {}) {
  // Recording is forced on whatever the caller passed, because Turnaround and WholeRun read the
  // device's timestamps.
  options.record = true;
  CliRun run;
  sim::PtyServer device(options);
  std::string error;
  if (!device.Start(&error)) {
    std::fprintf(stderr, "updater_bench: %s\n", error.c_str());
    return run;
  }
  std::vector<std::string> argv = {programs.cli,
                                   "--port",
                                   device.SlavePath(),
                                   "--timeout",
                                   "900",
                                   "--record-dir",
                                   programs.folder + "bench-runs"};
  if (tickOnly) argv.push_back("--tick-only");
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(programs.folder + script);
  // WaitForEnd gets 960 s in all, and the record is taken from the device before Stop.
  ChildProcess child = Launch(argv);
  const ChildEnd end = WaitForEnd(child, 960s);
  run.completed = end.exited && end.status == 0;
  run.cpuSeconds = end.cpuSeconds;
  run.wallSeconds = Ms(end.at - child.launched) / 1000;
  run.record = device.Record();
  device.Stop();
  if (!run.completed) std::fprintf(stderr, "updater_bench: %s did not complete\n", script.c_str());
  return run;
}

TurnaroundFigures Turnaround(const sim::LinkRecord& record) {
  TurnaroundFigures figures;
  const auto& acks = record.acknowledgements;
  const auto& starts = record.lineStarts;
  std::vector<double> gaps;
  size_t next = 0;
  // For each acknowledgement, next moves forward to the first line start strictly after it. Both
  // lists are walked once and rely on being in time order.
  for (size_t i = 0; i < acks.size(); ++i) {
    while (next < starts.size() && starts[next] <= acks[i]) ++next;
    // If no line starts after this acknowledgement, none starts after any later one either.
    if (next == starts.size()) break;
    // If the next line starts only after the following acknowledgement, this acknowledgement had
    // no line of its own and is skipped.
    if (i + 1 < acks.size() && starts[next] > acks[i + 1]) continue;  // no line in between
    // The turnaround runs from the device's acknowledgement to the first byte of the program's
    // next line.
    gaps.push_back(Ms(starts[next] - acks[i]));
  }
  // Fewer than two acknowledgements give no span for the rate, so every figure stays at its
  // default.
  if (gaps.empty() || acks.size() < 2) return figures;
  std::sort(gaps.begin(), gaps.end());
  figures.samples = gaps.size();
  // gaps[n/2] is the upper median for an even count, e.g. index 500 of 1000.
  figures.medianMs = gaps[gaps.size() / 2];
  // p99 is the value at rank ceil(0.99 n): index 989 for n = 1000, and index 49, the maximum, for
  // n = 50.
  figures.p99Ms = gaps[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(gaps.size()))) - 1];
  figures.maxMs = gaps.back();
  // n acknowledgements bound n − 1 exchanges over the first-to-last span, e.g. 1025
  // acknowledgements over 2.0 s give 512 exchanges a second.
  figures.exchangesPerSecond =
      static_cast<double>(acks.size() - 1) / (Ms(acks.back() - acks.front()) / 1000);
  return figures;
}

// The fixed pauses of a run: 1000 ms after every JTAG programming command the device got, and
// the script's "wait" lines.
double PauseSeconds(const sim::LinkRecord& record, const TextLines& script) {
  double seconds = 0;
  for (const std::string& command : record.commands) {
    // Only the first two characters of each command are compared, so anything after the command
    // word is ignored.
    const std::string word = command.substr(0, 2);
    if (word == "P4" || word == "P5" || word == "S4" || word == "S5") {
      seconds += kProtocolPauseSeconds;
    }
  }
  for (const std::string& line : script) {
    // A wait line's number is in milliseconds, e.g. "wait 500" adds 0.5 s. std::stod throws if no
    // number follows.
    if (line.starts_with("wait ")) seconds += std::stod(line.substr(5)) / 1000;
  }
  return seconds;
}

RunFigures WholeRun(const CliRun& run, const TextLines& script) {
  RunFigures figures;
  const sim::LinkRecord& r = run.record;
  // The span below needs both ends, so a run counts only if the device saw at least one line and
  // one acknowledgement.
  figures.completed = run.completed && !r.lineStarts.empty() && !r.acknowledgements.empty();
  if (!figures.completed) return figures;
  // Measured from the first byte of the first line to the last acknowledgement, so process
  // start-up and exit are left out.
  figures.runSeconds = Ms(r.acknowledgements.back() - r.lineStarts.front()) / 1000;
  figures.bytes = r.bytesIn + r.bytesOut;
  // Both directions at ten bit times per byte at kFastSpeed: B bytes at S bit/s take 10·B/S
  // seconds.
  figures.wireSeconds = static_cast<double>(figures.bytes) * 10 / kFastSpeed;
  figures.pauseSeconds = PauseSeconds(r, script);
  // The device's own lateness, printed beside the ratio taken without it.
  figures.deviceLateSeconds = Ms(r.replyLateness) / 1000;
  figures.exchanges = r.acknowledgements.size();
  return figures;
}

// Reports a failure on stderr, so callers chaining writes with && only need the bool.
bool Write(const Programs& programs, const std::string& name, const TextLines& lines) {
  if (WriteTextLines(programs.folder + name, lines)) return true;
  std::fprintf(stderr, "updater_bench: cannot write %s%s\n", programs.folder.c_str(), name.c_str());
  return false;
}

std::string BankName(unsigned kib) {
  // e.g. 16 gives bench-bank-16k.hex.
  return "bench-bank-" + std::to_string(kib) + "k.hex";
}

struct Scripts {
  TextLines pb;
  TextLines p0;
  TextLines demo;
  TextLines heavy;
};

// The data files and scripts; the demo's own files are beside the programs already.
bool WriteFiles(const Programs& programs, Scripts& scripts) {
  // An 8 KiB (0x2000-byte) boot image from 0x4000, then four 32 KiB banks, the first from 0x0000
  // and the rest from 0x8000.
  bool ok = Write(programs, "bench-boot.hex", HexImage(0x4000, 0x2000, 21));
  for (unsigned bank = 0; bank < 4 && ok; ++bank) {
    ok = Write(programs, "bench-keyb" + std::to_string(bank) + ".hex",
               HexImage(bank == 0 ? 0x0000 : 0x8000, 0x8000, 31 + bank));
  }
  for (const unsigned kib : kPlotSizesKib) {
    // Plot images start at 0x0000 and are kib × 1024 bytes long, e.g. 4096 bytes for 4.
    ok = ok && Write(programs, BankName(kib), HexImage(0x0000, kib * 1024, 41));
  }
  ok = ok && Write(programs, "bench-prom1.svf", EffectFile("PROM 1", kHeavyEffectWords, 5)) &&
       Write(programs, "bench-prom2.svf", EffectFile("PROM 2", kHeavyEffectWords, 9));
  // Four PB lines of the same image; Measure prints these as the "PB 8 KiB x4" turnaround.
  scripts.pb = {"PB bench-boot.hex", "PB bench-boot.hex", "PB bench-boot.hex", "PB bench-boot.hex"};
  scripts.p0 = {"P0 bench-keyb0.hex"};
  // The demo's script lines are kept only so PauseSeconds can count their waits; the demo file
  // itself is not written.
  scripts.demo = DemoScript();
  scripts.heavy = {"PB bench-boot.hex",  "P0 bench-keyb0.hex", "P1 bench-keyb1.hex",
                   "P2 bench-keyb2.hex", "P3 bench-keyb3.hex", "P5 bench-prom2.svf",
                   "P4 bench-prom1.svf"};
  // The scripts are written only if every data file was.
  ok = ok && Write(programs, "bench-pb.ini", scripts.pb) &&
       Write(programs, "bench-p0.ini", scripts.p0) &&
       Write(programs, "bench-heavy.ini", scripts.heavy);
  for (const unsigned kib : kPlotSizesKib) {
    ok = ok &&
         Write(programs, "bench-size-" + std::to_string(kib) + "k.ini", {"P0 " + BankName(kib)});
  }
  return ok;
}

// Two readings taken together: the whole process, and the thread read under the name ComThread,
// which is printed as the link worker. Either reading may be empty.
struct CpuSample {
  std::optional<double> process;
  std::optional<double> worker;
};

CpuSample SampleCpu(pid_t pid) {
  return {CpuSeconds(pid), CpuSeconds(pid, "ComThread")};
}

// Percent of one core; -1 marks a missing reading. For example, 0.05 s of CPU over 10.0 s gives
// 0.5 %.
double Percent(std::optional<double> before, std::optional<double> after, double seconds) {
  if (!before || !after) return -1;
  return (*after - *before) / seconds * 100;
}

// CPU of a running child over kIdleSeconds, after it has settled; the child is ended after.
void MeasureIdle(ChildProcess& child, double& process, double* worker) {
  // Two seconds of settling first, so start-up work falls outside the window.
  std::this_thread::sleep_for(2s);
  const CpuSample before = SampleCpu(child.pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
  const CpuSample after = SampleCpu(child.pid);
  // The window uses the measured span rather than kIdleSeconds, since the sleep can run over.
  const double seconds = Ms(Clock::now() - start) / 1000;
  process = Percent(before.process, after.process, seconds);
  if (worker) *worker = Percent(before.worker, after.worker, seconds);
  // The child is ended here, so every measurement launches a fresh one.
  Terminate(child, 10s);
}

std::vector<std::string> WindowEnv(const std::string& port) {
  // The offscreen platform lets the window run without a display. UPDATER_COM1 is set only when a
  // port is given.
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
  if (!port.empty()) env.push_back("UPDATER_COM1=" + port);
  return env;
}

// The window's command line: `options`, and --tick-only for that variant.
std::vector<std::string> WindowArgs(const Programs& programs, bool tickOnly,
                                    std::vector<std::string> options) {
  // The program path goes first as argv[0]; the record folder and the variant flag follow the
  // caller's options.
  options.insert(options.begin(), programs.window);
  options.push_back("--record-dir=" + programs.folder + "bench-runs");
  if (tickOnly) options.push_back("--tick-only");
  return options;
}

IdleFigures Idle(const Programs& programs, bool tickOnly) {
  IdleFigures figures;
  // A silent device never answers, so the programs wait with the port open and only their idle
  // cost shows.
  sim::DeviceOptions silent;
  silent.silent = true;
  {
    // Each measurement's scope stops its device before the next one starts. If a device fails to
    // start, those figures stay at their defaults.
    sim::PtyServer device(silent);
    std::string error;
    if (device.Start(&error)) {
      std::vector<std::string> argv = {programs.cli,
                                       "--port",
                                       device.SlavePath(),
                                       "--timeout",
                                       "60",
                                       "--record-dir",
                                       programs.folder + "bench-runs"};
      if (tickOnly) argv.push_back("--tick-only");
      argv.push_back(programs.folder + "script.ini");
      ChildProcess child = Launch(argv);
      MeasureIdle(child, figures.cliOpen, &figures.cliWorker);
    }
  }
  {
    sim::PtyServer device(silent);
    std::string error;
    if (device.Start(&error)) {
      // The window with --start on the silent port; both its process and its link worker are
      // measured.
      ChildProcess child =
          Launch(WindowArgs(programs, tickOnly, {"--start"}), WindowEnv(device.SlavePath()));
      MeasureIdle(child, figures.windowOpen, &figures.windowWorker);
    }
  }
  // The window with no port: only the process figure is taken, with no worker.
  ChildProcess closed = Launch(WindowArgs(programs, tickOnly, {}), WindowEnv({}));
  MeasureIdle(closed, figures.windowClosed, nullptr);
  return figures;
}

StartupFigures Startup(const Programs& programs, bool tickOnly) {
  StartupFigures figures;
  std::vector<double> times;
  for (int i = 0; i < kStartupLaunches; ++i) {
    // Each launch ends itself after its first tick, and the "first tick" line marks the time.
    ChildProcess child =
        Launch(WindowArgs(programs, tickOnly, {"--exit-after-first-tick"}), WindowEnv({}));
    const auto seen = WaitForLine(child, "first tick", 10s);
    // The child is waited for even when the line never came, so its peak memory still counts.
    const ChildEnd end = WaitForEnd(child, 10s);
    if (seen) times.push_back(Ms(*seen - child.launched));
    // The largest peak over all launches, in MiB.
    figures.peakMiB = std::max(figures.peakMiB, static_cast<double>(end.peakKiB) / 1024);
  }
  if (times.empty()) return figures;
  std::sort(times.begin(), times.end());
  // The median of the launches that printed the line, e.g. the third of five sorted. With none,
  // firstTickMs keeps its default.
  figures.firstTickMs = times[times.size() / 2];
  return figures;
}

void PrintTurnaround(const std::string& variant, const std::string& what,
                     const TurnaroundFigures& t) {
  std::printf("%s turnaround %s: %.0f exchanges/s\n", variant.c_str(), what.c_str(),
              t.exchangesPerSecond);
  std::printf("%s turnaround %s: median %.3f ms\n", variant.c_str(), what.c_str(), t.medianMs);
  std::printf("%s turnaround %s: p99 %.3f ms\n", variant.c_str(), what.c_str(), t.p99Ms);
  std::printf("%s turnaround %s: max %.3f ms over %zu exchanges\n", variant.c_str(), what.c_str(),
              t.maxMs, t.samples);
  // Flushed at once, so each figure shows during the long benchmark even when stdout goes to a
  // file or pipe.
  std::fflush(stdout);
}

void PrintRun(const std::string& variant, const std::string& what, const RunFigures& r) {
  // An incomplete run prints one line and none of its figures.
  if (!r.completed) {
    std::printf("%s whole run %s: did not complete\n", variant.c_str(), what.c_str());
    return;
  }
  std::printf("%s whole run %s: %.3f s run, %.3f s pauses, %.3f s wire (%llu bytes)\n",
              variant.c_str(), what.c_str(), r.runSeconds, r.pauseSeconds, r.wireSeconds, r.bytes);
  std::printf("%s whole run %s: %.4f x wire time\n", variant.c_str(), what.c_str(), r.Ratio());
  std::printf("%s whole run %s: %.3f s device lateness, %.4f x wire time without it\n",
              variant.c_str(), what.c_str(), r.deviceLateSeconds, r.ProgramRatio());
  std::printf("%s whole run %s: %.3f ms of program per exchange over %zu exchanges\n",
              variant.c_str(), what.c_str(), r.OverheadPerExchangeMs(), r.exchanges);
  std::fflush(stdout);
}

VariantFigures Measure(const Programs& programs, const Scripts& scripts, bool tickOnly) {
  VariantFigures v;
  v.name = tickOnly ? "tick-only" : "program";
  const std::string& n = v.name;

  // Turnaround runs use default, unpaced device options, so the gaps reflect only the program's
  // response.
  v.pb = Turnaround(RunCli(programs, "bench-pb.ini", tickOnly, {}).record);
  PrintTurnaround(n, "PB 8 KiB x4", v.pb);
  v.p0 = Turnaround(RunCli(programs, "bench-p0.ini", tickOnly, {}).record);
  PrintTurnaround(n, "P0 32 KiB", v.p0);

  // Whole runs are paced like the demo device, so their times can be set against wire time.
  const sim::DeviceOptions paced = sim::DemoDeviceOptions();
  v.demo = WholeRun(RunCli(programs, "script.ini", tickOnly, paced), scripts.demo);
  PrintRun(n, "demo script", v.demo);
  v.heavy = WholeRun(RunCli(programs, "bench-heavy.ini", tickOnly, paced), scripts.heavy);
  PrintRun(n, "heavy script", v.heavy);
  for (const unsigned kib : kPlotSizesKib) {
    const std::string script = "bench-size-" + std::to_string(kib) + "k.ini";
    // Size runs pass an empty script, so their pauses count only the device's commands.
    SizePoint point{kib, WholeRun(RunCli(programs, script, tickOnly, paced), {})};
    std::printf("%s whole run P0 %u KiB: %.3f s run, %.3f s wire\n", n.c_str(), kib,
                point.run.runSeconds, point.run.wireSeconds);
    v.sizes.push_back(point);
  }

  // Idle CPU and start-up are measured after the link runs, for the same variant.
  v.idle = Idle(programs, tickOnly);
  std::printf("%s idle CPU updater-cli port open silent: %.3f %% of one core\n", n.c_str(),
              v.idle.cliOpen);
  std::printf("%s idle CPU updater-cli link worker: %.3f %% of one core\n", n.c_str(),
              v.idle.cliWorker);
  std::printf("%s idle CPU window port open silent: %.3f %% of one core\n", n.c_str(),
              v.idle.windowOpen);
  std::printf("%s idle CPU window link worker: %.3f %% of one core\n", n.c_str(),
              v.idle.windowWorker);
  std::printf("%s idle CPU window port closed: %.3f %% of one core\n", n.c_str(),
              v.idle.windowClosed);
  v.startup = Startup(programs, tickOnly);
  std::printf("%s window start-up to first tick: %.1f ms\n", n.c_str(), v.startup.firstTickMs);
  std::printf("%s window peak memory: %.1f MB\n", n.c_str(), v.startup.peakMiB);
  std::fflush(stdout);
  return v;
}

// Sorts its own copy; an empty list gives 0, and an even count gives the upper middle value.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The heavy script with and without --trace, and unpaced "P0" runs in pairs, each pair in turn so
// that a change of the machine's load meets both kinds alike.
TraceCostFigures TraceCost(const Programs& programs, const Scripts& scripts) {
  // Only the median of each kind of P0 run is kept.
  constexpr int kP0Pairs = 7;
  TraceCostFigures f;
  const std::string tracePath = programs.folder + "bench-trace.txt";
  const std::vector<std::string> traced = {"--trace", tracePath};
  const sim::DeviceOptions paced = sim::DemoDeviceOptions();

  // The heavy script runs plain, then traced, both paced; CPU and wall time are kept along with
  // the device's figures.
  const CliRun plain = RunCli(programs, "bench-heavy.ini", false, paced);
  f.heavyPlain = WholeRun(plain, scripts.heavy);
  f.heavyPlainCpu = plain.cpuSeconds;
  f.heavyPlainWall = plain.wallSeconds;
  const CliRun withTrace = RunCli(programs, "bench-heavy.ini", false, paced, traced);
  f.heavyTraced = WholeRun(withTrace, scripts.heavy);
  f.heavyTracedCpu = withTrace.cpuSeconds;
  f.heavyTracedWall = withTrace.wallSeconds;
  // The size is read right after the traced heavy run, before the P0 runs write traces to the same
  // path. Opening at the end makes tellg give the size; it is 0 if the file cannot be opened.
  std::ifstream trace(tracePath, std::ios::binary | std::ios::ate);
  f.traceBytes = trace ? static_cast<unsigned long long>(trace.tellg()) : 0;

  std::vector<double> p0Plain;
  std::vector<double> p0Traced;
  // Plain and traced runs alternate within each pair, both unpaced.
  for (int i = 0; i < kP0Pairs; ++i) {
    p0Plain.push_back(WholeRun(RunCli(programs, "bench-p0.ini", false, {}), {}).runSeconds);
    p0Traced.push_back(
        WholeRun(RunCli(programs, "bench-p0.ini", false, {}, traced), {}).runSeconds);
  }
  f.p0Pairs = kP0Pairs;
  f.p0PlainSeconds = Median(p0Plain);
  f.p0TracedSeconds = Median(p0Traced);
  PrintTraceCost(f);
  return f;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");  // the plot needs fonts, not a screen
  // Constructed before the argument check, so applicationDirPath below can be asked for.
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: updater_bench DOCS_FOLDER | --trace-cost\n");
    return 2;
  }
  const std::string docs = argv[1];
  Programs programs;
  programs.folder = QCoreApplication::applicationDirPath().toStdString() + "/";
  programs.cli = programs.folder + "updater-cli";
  programs.window = programs.folder + "updater";

  Scripts scripts;
  // The data files are written in both modes, and a failed write stops before any measurement.
  if (!WriteFiles(programs, scripts)) return 1;
  // This mode measures only the cost of run records and of the trace, prints it, and writes no
  // page.
  if (docs == "--trace-cost") {
    std::printf("load before: %s, %u cores\n", LoadAverage().c_str(),
                std::thread::hardware_concurrency());
    PrintRecordCost(MeasureRecordCost(programs.folder + "bench-record-cost"));
    TraceCost(programs, scripts);
    std::printf("load after: %s\n", LoadAverage().c_str());
    return 0;
  }
  BenchSetting setting;
  const std::string loadBefore = LoadAverage();
  std::printf("load before: %s, %u cores\n", loadBefore.c_str(),
              std::thread::hardware_concurrency());

  // The program is measured first and then its tick-only variant, each with the full set of runs.
  const VariantFigures program = Measure(programs, scripts, false);
  const VariantFigures tickOnly = Measure(programs, scripts, true);
  const RecordCostFigures recordCost = MeasureRecordCost(programs.folder + "bench-record-cost");
  PrintRecordCost(recordCost);
  const TraceCostFigures trace = TraceCost(programs, scripts);

  const std::string loadAfter = LoadAverage();
  std::printf("load after: %s\n", loadAfter.c_str());
  setting.machine = std::to_string(std::thread::hardware_concurrency()) + " cores, load average " +
                    loadBefore + " before and " + loadAfter + " after";
  // The description is built from the same constant that wrote the effect files, so it follows any
  // change to kHeavyEffectWords.
  setting.heavyScript =
      "\"PB\" of a full 8 KiB boot area, \"P0\"..\"P3\" of four full 32 KiB banks, \"P5\" and "
      "\"P4\" of two effect files of " +
      std::to_string(2 * kHeavyEffectWords + 13) +
      " statements each (a data block per word, each word checked by the next scan)";
  // The && short-circuit draws the plot only if the report was written; either failure exits with
  // 1.
  const bool written = WriteReport(docs + "/performance.md", "performance.png", setting, program,
                                   tickOnly, trace, recordCost) &&
                       DrawPlot(docs + "/performance.png", program, tickOnly);
  if (!written) {
    std::fprintf(stderr, "updater_bench: cannot write %s/performance.md or .png\n", docs.c_str());
    return 1;
  }
  std::printf("wrote %s/performance.md and %s/performance.png\n", docs.c_str(), docs.c_str());
  return 0;
}
