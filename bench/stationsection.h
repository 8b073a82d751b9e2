#pragma once
// The station benchmark's figures and the "station" section of docs/performance.md made of them.

#include <string>
#include <utility>
#include <vector>

// One updater-cli run: on one device alone, or as a station on several.
struct StationRun {
  bool completed = false;
  double wallSeconds = 0;          // launch to exit
  double totalCpu = 0;             // the process and every child it waited for
  long peakKiB = 0;                // of the process itself, or the largest of it and its children
  std::vector<double> childCpu;    // each child's, last sample before its end
  std::vector<long> childPeakKiB;  // each child's VmHWM, last sample
};

// One script on one device alone and on `devices` devices side by side.
struct SideBySide {
  std::string script;
  StationRun alone;
  StationRun station;
  unsigned devices = 0;
};

// updater-cli --loop over `runs` devices one after another.
struct LoopFigures {
  unsigned runs = 0;
  bool reached = false;
  long rssAt50KiB = 0;
  long rssAtEndKiB = 0;
  std::vector<std::pair<unsigned, long>> rssSamples;
  // Open descriptors at each run's end, fewest and most over runs 1-50 and over the last 50
  // (a run's end finds the next run's link at one point or another of its start).
  std::pair<size_t, size_t> fdsFirst50;
  std::pair<size_t, size_t> fdsLast50;
  double first50Seconds = 0;  // mean time between run ends, runs 2..51
  double last50Seconds = 0;   // the last 50
  double first50Cpu = 0;      // mean CPU a run, the same runs
  double last50Cpu = 0;
  double cpuSeconds = 0;
};

// The programs' folder as the page names it: its last two parts ("build-release/bin").
std::string ProgramsName(const std::string& folder);

// The section's text: a table of the figures against their targets, then how they were taken.
std::string StationSection(const std::string& programs, const std::vector<SideBySide>& sides,
                           const LoopFigures& loop, const std::string& loadBefore,
                           const std::string& loadAfter);
