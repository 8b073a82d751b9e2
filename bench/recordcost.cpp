/*
 * Measures how long the run observer's calls hold the calling thread, in four settings: record and
 * trace off, both on, the trace on a named pipe that nobody reads until the run is over, and a
 * line formatted, written and flushed with stdio on this thread for comparison. TimeRun drives the
 * same status lines and exchanges through an observer for each setting. TimeCalls times every call
 * with the steady clock, and Summarise reduces the samples to median, 99th percentile and maximum.
 * PipeReader holds the pipe's writer in its open until Release starts the reading thread.
 */
#include "bench/recordcost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "record/runobserver.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 20000;
constexpr int kExchanges = 20000;
const std::string kHexLine = ":10400000030A11181F262D343B424950575E656C38\r\n";

// Takes the samples by value so it can sort them. It needs at least one sample. With 20000 samples
// the median is element 10000, the upper of the middle pair. The 99th percentile is element
// ceil(0.99 × 20000) − 1 = 19799.
CallTimes Summarise(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  CallTimes t;
  t.medianUs = us[us.size() / 2];
  t.p99Us = us[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(us.size()))) - 1];
  t.maxUs = us.back();
  return t;
}

// Times `call(i)` for i = 0..count-1, one by one, on this thread.
CallTimes TimeCalls(int count, const std::function<void(int)>& call) {
  std::vector<double> us;
  // Reserving up front keeps reallocation from landing between timed calls.
  us.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    call(i);
    // The sample is taken before push_back, so storing it is not part of the timed span.
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return Summarise(std::move(us));
}

RunSetup Setup(const std::string& folder) {
  RunSetup setup;
  setup.scriptPath = folder + "/script.ini";
  setup.programFolder = folder + "/";
  return setup;
}

// The status lines and exchanges of a run through `observer`, timed.
void TimeRun(RunObserver& observer, const std::string& folder, CallTimes& status,
             CallTimes& exchange) {
  observer.RunStarted(Setup(folder));
  status = TimeCalls(kLines, [&](int i) {
    observer.StatusLine("Upload Bank" + std::to_string(i % 4) + " line " + std::to_string(i));
  });
  // Each sample covers one TextSent and one TextReceived together, so exchange figures are the
  // cost of both calls.
  exchange = TimeCalls(kExchanges, [&](int) {
    observer.TextSent(kHexLine, Clock::now());
    observer.TextReceived(".", Clock::now());
  });
  // RunEnded comes after both timings and is not measured.
  observer.RunEnded(RunEndKind::Completed);
}

// A reader for a named pipe on a thread of its own, started on demand: until it opens the pipe,
// whoever opens it for writing waits, as on a disk that does not answer.
class PipeReader {
 public:
  explicit PipeReader(std::string path) : path_(std::move(path)) {}
  // Starts the reading thread if Release was never called, then waits for it.
  ~PipeReader() {
    Release();
    Join();
  }
  void Release() {
    // The guard keeps a second Release, such as the destructor's, from assigning to a joinable
    // std::thread, which would call std::terminate.
    if (released_) return;
    released_ = true;
    // Opening a FIFO for reading blocks until a writer opens it, and this open in turn frees the
    // writer's open. The loop discards data until read returns 0 at end of file or fails. If open
    // fails, the thread ends at once.
    thread_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_RDONLY);
      char buffer[65536];
      while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
      }
      if (fd >= 0) ::close(fd);
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string path_;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace

RecordCostFigures MeasureRecordCost(const std::string& folder) {
  QDir().mkpath(QString::fromStdString(folder));
  RecordCostFigures f;
  f.lines = kLines;
  f.exchanges = kExchanges;
  // Observer problems go to standard error, so they stay apart from the figures printed on
  // standard output.
  const auto quiet = [](const std::string& problem) {
    std::fprintf(stderr, "record cost: %s\n", problem.c_str());
  };
  {
    RecordOptions off;
    off.record = false;
    RunObserver observer(off, quiet);
    TimeRun(observer, folder, f.statusOff, f.exchangeOff);
  }
  {
    RecordOptions on;
    on.recordDir = folder + "/runs";
    on.traceFile = folder + "/trace.txt";
    RunObserver observer(on, quiet);
    TimeRun(observer, folder, f.statusRecorded, f.exchangeTraced);
  }
  {
    // The trace is a named pipe nobody reads yet: the writer thread waits in opening it, and
    // every record line queues behind it until the reader comes.
    const std::string pipe = folder + "/stalled-trace";
    ::unlink(pipe.c_str());
    ::mkfifo(pipe.c_str(), 0600);
    // Declared outside the observer's scope, so the reader outlives the observer.
    PipeReader reader(pipe);
    RecordOptions stalled;
    stalled.recordDir = folder + "/runs";
    stalled.traceFile = pipe;
    {
      RunObserver observer(stalled, quiet);
      TimeRun(observer, folder, f.statusStalled, f.exchangeStalled);
      reader.Release();  // before the observer waits for its writer
    }
    // The reader reads until the writing side closes the pipe. Joining after the observer's scope
    // waits for that.
    reader.Join();
    ::unlink(pipe.c_str());
  }
  {
    // Each line is flushed, so every sample includes the write system call made on this thread.
    // This is the work the observer hands to its writer thread.
    std::FILE* file = std::fopen((folder + "/direct.log").c_str(), "w");
    f.statusDirect = TimeCalls(kLines, [&](int i) {
      const std::string line = "   123456 ms  log      Upload Bank" + std::to_string(i % 4) +
                               " line " + std::to_string(i) + "\n";
      std::fwrite(line.data(), 1, line.size(), file);
      std::fflush(file);
    });
    std::fclose(file);
  }
  return f;
}

// Prints one line per figure, then flushes standard output so the lines appear at once even when
// it is a pipe.
void PrintRecordCost(const RecordCostFigures& f) {
  const auto print = [](const char* what, const CallTimes& t) {
    std::printf("record cost %s: median %.2f us, p99 %.2f us, max %.1f us\n", what, t.medianUs,
                t.p99Us, t.maxUs);
  };
  print("status line, no record", f.statusOff);
  print("status line, run record on", f.statusRecorded);
  print("status line, run record on, writer held up", f.statusStalled);
  print("status line written and flushed on the calling thread", f.statusDirect);
  print("exchange (text sent and received), no trace", f.exchangeOff);
  print("exchange, trace on", f.exchangeTraced);
  print("exchange, trace on, writer held up", f.exchangeStalled);
  std::printf("record cost: %d status lines, %d exchanges a measurement\n", f.lines, f.exchanges);
  std::fflush(stdout);
}
