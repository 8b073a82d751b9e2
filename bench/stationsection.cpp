/*
 * Builds the markdown "station" section from the station benchmark's figures and returns it as a
 * string; the caller writes it into the page. Each side-by-side result adds three table rows. The
 * loop adds five rows, but only when it reached its run count. Two fixed paragraphs describing the
 * method follow the table. Ratios, child CPU sums and peaks are recomputed from the raw figures
 * the same way station_bench prints them, so the console and the page agree.
 */
#include "bench/stationsection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "bench/pagesection.h"

namespace {

std::string Mark(bool met) {
  return met ? "met" : "not met";
}

}  // namespace

std::string ProgramsName(const std::string& folder) {
  // Drops the last character, the '/' that main adds, and keeps the text after the second-to-last
  // '/': "/home/u/build-release/bin/" gives "build-release/bin", and "a/bin/" gives "a/bin".
  const std::string path = folder.substr(0, folder.size() - 1);
  const size_t last = path.rfind('/');
  // With no '/' left in the path, last and before are both npos and the whole path is returned,
  // e.g. "bin/" gives "bin".
  const size_t before = last == std::string::npos ? last : path.rfind('/', last - 1);
  return before == std::string::npos ? path : path.substr(before + 1);
}

std::string StationSection(const std::string& programs, const std::vector<SideBySide>& sides,
                           const LoopFigures& loop, const std::string& loadBefore,
                           const std::string& loadAfter) {
  std::string md = "## A production station\n\n";
  md +=
      "Written by `bench/run-station-bench`, which prints every figure; the programs measured "
      "were those of `" +
      programs + "`, on 2 cores. Load average " + loadBefore + " before and " + loadAfter +
      " after.";
  // Anything else running shows in the load average before the benchmark's own work starts.
  if (std::stod(loadBefore) >= 1.0) {
    // std::stod above reads only the leading number of loadBefore, e.g. 1.23. At 1.0 or more this
    // warning joins the load sentence.
    md +=
        " **The machine was shared with other work while it ran**, so the wall times below "
        "carry the others' load; the CPU times are this program's own.";
  }
  md += "\n\n";
  // Every row has three cells; the Target cell is left empty for figures that have no target.
  md += "| Figure | Measured | Target |\n| --- | --- | --- |\n";
  for (const SideBySide& s : sides) {
    const double ratio = s.station.wallSeconds / s.alone.wallSeconds;
    const double childCpu =
        std::accumulate(s.station.childCpu.begin(), s.station.childCpu.end(), 0.0);
    const long childPeak =
        s.station.childPeakKiB.empty()
            ? 0
            : *std::max_element(s.station.childPeakKiB.begin(), s.station.childPeakKiB.end());
    // Met only at a ratio of 1.10 or below, e.g. 1.045 is met and 1.12 is not. NOT ALL COMPLETED
    // appears when either run failed.
    md += "| " + s.script + ", " + std::to_string(s.devices) +
          " devices side by side, wall time against one alone | " + Fixed(ratio, 3) + " × (" +
          Fixed(s.station.wallSeconds, 2) + " s against " + Fixed(s.alone.wallSeconds, 2) + " s)" +
          (s.station.completed && s.alone.completed ? "" : ", NOT ALL COMPLETED") +
          " | ≤ 1.10 × (" + Mark(ratio <= 1.10) + ") |\n";
    // CPU per device divides the station total by the device count. The station's own share is
    // that total minus the children's sum.
    md += "| " + s.script + ", CPU per device | " + Fixed(s.station.totalCpu / s.devices, 3) +
          " s (station and children together " + Fixed(s.station.totalCpu, 2) +
          " s, of it the station itself " + Fixed(s.station.totalCpu - childCpu, 2) +
          " s); one device alone " + Fixed(s.alone.totalCpu, 3) + " s |  |\n";
    // The largest child peak, with the number of children sampled, set against the single run's
    // peak; KiB / 1024 gives MB, e.g. 6144 KiB is 6.0 MB.
    md += "| " + s.script + ", peak memory per child | " + Fixed(childPeak / 1024.0, 1) +
          " MB (largest of " + std::to_string(s.station.childPeakKiB.size()) + "); one alone " +
          Fixed(s.alone.peakKiB / 1024.0, 1) + " MB |  |\n";
  }
  if (loop.reached) {
    // Growth from the run-50 reading to the final reading. The target is under 1024 kB, so e.g.
    // 300 kB is met.
    const double growthKiB = static_cast<double>(loop.rssAtEndKiB - loop.rssAt50KiB);
    const double change = (loop.last50Seconds / loop.first50Seconds - 1) * 100;
    md += "| " + std::to_string(loop.runs) +
          " runs in one `--loop` process, resident memory from run 50 to run " +
          std::to_string(loop.runs) + " | " + Fixed(growthKiB, 0) + " kB (" +
          Fixed(loop.rssAt50KiB / 1024.0, 1) + " MB to " + Fixed(loop.rssAtEndKiB / 1024.0, 1) +
          " MB) | < 1 MB (" + Mark(growthKiB < 1024) + ") |\n";
    // Shows a single number when the fewest and most are equal, otherwise "low to high".
    const auto fdRange = [](std::pair<size_t, size_t> range) {
      return range.first == range.second
                 ? std::to_string(range.first)
                 : std::to_string(range.first) + " to " + std::to_string(range.second);
    };
    // Constant means both windows have the same fewest and most; e.g. "5 to 6" against "5 to 6" is
    // met, and "5" against "5 to 6" is not.
    md += "| Open descriptors at each run's end, runs 1-50 and the last 50 | " +
          fdRange(loop.fdsFirst50) + "; " + fdRange(loop.fdsLast50) + " | constant (" +
          Mark(loop.fdsFirst50 == loop.fdsLast50) + ") |\n";
    const double cpuChange = (loop.last50Cpu / loop.first50Cpu - 1) * 100;
    // A '+' is prefixed only when the change is zero or more. Met when the absolute change is at
    // most 2 %, e.g. 104.0 ms then 105.5 ms is +1.44 %.
    md += "| Mean run, first 50 against last 50: wall time | " +
          Fixed(loop.first50Seconds * 1000, 1) + " ms, " + Fixed(loop.last50Seconds * 1000, 1) +
          " ms (" + (change >= 0 ? "+" : "") + Fixed(change, 2) + " %) | within 2 % (" +
          Mark(std::abs(change) <= 2) + ") |\n";
    md += "| Mean run, first 50 against last 50: CPU | " + Fixed(loop.first50Cpu * 1000, 1) +
          " ms, " + Fixed(loop.last50Cpu * 1000, 1) + " ms (" + (cpuChange >= 0 ? "+" : "") +
          Fixed(cpuChange, 2) + " %) | within 2 % (" + Mark(std::abs(cpuChange) <= 2) + ") |\n";
    // Whole-process CPU, and per run by dividing by runs, e.g. 40.00 s over 500 runs is 80.0 ms a
    // run.
    md += "| CPU of the `--loop` process over its " + std::to_string(loop.runs) + " runs | " +
          Fixed(loop.cpuSeconds, 2) + " s (" + Fixed(loop.cpuSeconds * 1000 / loop.runs, 1) +
          " ms a run) |  |\n";
  }
  md += "\n";
  // The two method notes are fixed text; only the opening paragraph and the table depend on the
  // figures.
  md +=
      "- **Side by side**: the simulated devices (`sim::PtyServer`, the demo device, every byte "
      "paced at 57600 bit/s) run in the benchmark's process, one thread each. The station is "
      "one `updater-cli --port P1 ... --port PN SCRIPT` with its N children; the reference is "
      "`updater-cli --port P SCRIPT` with one device. Wall time: launch to exit. CPU: user + "
      "system time of the station and its children together (`wait4`), divided by N; each "
      "child's share and its peak memory (`VmHWM`) sampled from `/proc` every 100 ms until it "
      "ends; the station's own share is the rest. The heavy script is the one of "
      "`bench/run-bench`: \"PB\" of 8 KiB, \"P0\"..\"P3\" of four 32 KiB banks, \"P5\" and "
      "\"P4\" of two effect files of 4013 statements.\n";
  md +=
      "- **One after another**: `updater-cli --loop` against one simulated device on an "
      "*unpaced* line that starts again each time its port is opened (as every run of the "
      "loop opens it afresh), with the script \"PB\" of an 8 KiB boot image and \"V0 0105\", "
      "run records on, no `--report` (the report keeps every device's facts, so it grows "
      "with them by design). Memory: `VmRSS` when the run's \"Program operation completed\" "
      "arrives; descriptors: the entries of `/proc/PID/fd` then; run time: between two "
      "runs' ends, which includes the device's call interval of 100 ms.\n";
  return md;
}
