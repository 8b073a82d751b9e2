#pragma once
// The benchmark's figures and what it makes of them: the lines it prints, docs/performance.md
// and the plot beside it.

#include <string>
#include <vector>

#include "bench/recordcost.h"

// Device acknowledgement -> first byte of the program's next line, on an unpaced line.
struct TurnaroundFigures {
  size_t samples = 0;
  double exchangesPerSecond = 0;
  double medianMs = 0;
  double p99Ms = 0;
  double maxMs = 0;
};

// A whole run through updater-cli on a line paced at its real speed.
struct RunFigures {
  bool completed = false;
  double runSeconds = 0;         // first byte of the program's answer to the call -> last ack
  double pauseSeconds = 0;       // fixed protocol pauses within it ("wait", after "P4"/"P5")
  double wireSeconds = 0;        // every byte both ways at ten bits a byte and the line's speed
  double deviceLateSeconds = 0;  // the simulated device's own lateness, summed over its replies
  unsigned long long bytes = 0;
  size_t exchanges = 0;  // the device's acknowledgements
  // What each exchange took beyond the wire, the pauses and the device's lateness, in ms.
  double OverheadPerExchangeMs() const {
    return exchanges ? (runSeconds - pauseSeconds - deviceLateSeconds - wireSeconds) * 1000 /
                           static_cast<double>(exchanges)
                     : 0;
  }
  double Ratio() const { return wireSeconds > 0 ? (runSeconds - pauseSeconds) / wireSeconds : 0; }
  // The same without the device's lateness: what the program alone adds to the wire time.
  double ProgramRatio() const {
    return wireSeconds > 0 ? (runSeconds - pauseSeconds - deviceLateSeconds) / wireSeconds : 0;
  }
};

struct IdleFigures {
  double cliOpen = 0;       // updater-cli, port open, device silent (% of one core)
  double cliWorker = 0;     // its link worker thread alone
  double windowOpen = 0;    // the window, port open, device silent
  double windowWorker = 0;  // its link worker thread alone
  double windowClosed = 0;  // the window idle, port closed
};

struct StartupFigures {
  double firstTickMs = 0;  // median over the launches
  double peakMiB = 0;      // largest over the launches
};

struct SizePoint {
  unsigned kib = 0;
  RunFigures run;
};

// Everything measured for one variant of the program (arrival-driven or tick-only).
struct VariantFigures {
  std::string name;
  TurnaroundFigures pb;
  TurnaroundFigures p0;
  RunFigures demo;
  RunFigures heavy;
  IdleFigures idle;
  StartupFigures startup;
  std::vector<SizePoint> sizes;
};

// The cost of the wire trace (--trace): the same runs with and without it.
struct TraceCostFigures {
  RunFigures heavyPlain;
  RunFigures heavyTraced;
  double heavyPlainCpu = 0;  // CPU seconds of updater-cli, the whole process
  double heavyTracedCpu = 0;
  double heavyPlainWall = 0;  // launch to exit, seconds
  double heavyTracedWall = 0;
  unsigned long long traceBytes = 0;  // of the heavy run's trace file
  int p0Pairs = 0;                    // unpaced "P0" of a 32 KiB bank, runs of each kind
  double p0PlainSeconds = 0;          // median run time
  double p0TracedSeconds = 0;
  // The heavy run's time with the trace over its time without, minus one, in percent.
  double HeavyPercent() const {
    return heavyPlain.runSeconds > 0 ? (heavyTraced.runSeconds / heavyPlain.runSeconds - 1) * 100
                                     : 0;
  }
  // The CPU time the trace added, as a share of the run's time: what it can have cost the run
  // at most, had all of it stood in the way of the exchanges. Less noisy than the run times on a
  // machine that is busy with other work.
  double CpuBoundPercent() const {
    return heavyPlain.runSeconds > 0
               ? (heavyTracedCpu - heavyPlainCpu) / heavyPlain.runSeconds * 100
               : 0;
  }
};

// Prints the figures of the trace's cost, one a line.
void PrintTraceCost(const TraceCostFigures& figures);

struct BenchSetting {
  std::string machine;  // cores, load before and after
  std::string heavyScript;
  std::string pbScript;
  std::string p0Script;
};

// Writes the Markdown report with its table; false when the file cannot be written.
bool WriteReport(const std::string& path, const std::string& plotName, const BenchSetting& setting,
                 const VariantFigures& program, const VariantFigures& tickOnly,
                 const TraceCostFigures& trace, const RecordCostFigures& record);
// Draws run time against image size for both variants and the wire limit; needs a
// QGuiApplication. False when the PNG cannot be written.
bool DrawPlot(const std::string& path, const VariantFigures& program,
              const VariantFigures& tickOnly);
