#pragma once
// Child processes for the benchmark: launched with their standard output on a pipe, waited for
// with a deadline, and their CPU time read from /proc (whole process and one named thread).
// Linux only; used from one thread.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ChildProcess {
  pid_t pid = -1;
  int output = -1;  // read end of the child's standard output
  std::chrono::steady_clock::time_point launched;
};

// Starts `argv` (argv[0] is a path) with `env` ("NAME=value") added to this environment; its
// standard error goes to /dev/null. Gives pid -1 when it cannot be started.
ChildProcess Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Reads the child's output until a line holding `text` arrives; gives the time it arrived, or
// nothing at end of output or after `limit`.
std::optional<std::chrono::steady_clock::time_point> WaitForLine(ChildProcess& child,
                                                                 const std::string& text,
                                                                 std::chrono::milliseconds limit);

struct ChildEnd {
  bool exited = false;    // false: killed at the deadline
  int status = -1;        // exit status when it exited
  long peakKiB = 0;       // peak resident memory
  double cpuSeconds = 0;  // user and system time of the whole process
  std::chrono::steady_clock::time_point at;
};

// Waits for the child's end, killing it (SIGKILL) after `limit`; drains and closes its output.
ChildEnd WaitForEnd(ChildProcess& child, std::chrono::milliseconds limit);
// Asks the child to end (SIGTERM), then waits as WaitForEnd does.
ChildEnd Terminate(ChildProcess& child, std::chrono::milliseconds limit);

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKiB(pid_t pid, const std::string& field);

// The open descriptors of a process: the entries of /proc/PID/fd.
size_t OpenDescriptors(pid_t pid);

// The processes whose parent is `parent`.
std::vector<pid_t> Children(pid_t parent);

// The machine's load average: "0.38 (1 min), 0.44 (5 min)".
std::string LoadAverage();

// CPU time (user + system) of a process, or of its thread named `threadName` when given, in
// seconds; nothing when it cannot be read.
std::optional<double> CpuSeconds(pid_t pid, const std::string& threadName = {});
