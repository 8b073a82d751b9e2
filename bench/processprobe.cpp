/*
 * Starts, watches and measures child processes for the benchmarks, through posix_spawn and /proc.
 * Launch runs a program with its standard output on a pipe and its standard input and error on
 * /dev/null. WaitForLine reads that pipe until a text appears. WaitForEnd reaps the child while
 * draining the pipe, reports its exit, peak memory and CPU, then marks the ChildProcess as ended.
 * Terminate asks it to stop before waiting. The other functions read one figure each of a process
 * or thread from /proc.
 */
#include "bench/processprobe.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Launch copies this environment so the child inherits the parent's variables as well as the extra
// ones.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// utime + stime of a /proc stat file, in seconds. The command name may hold blanks: the fields
// are counted after its closing parenthesis.
std::optional<double> StatCpu(const std::string& path) {
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Skips the parenthesis and the blank after it, so the first field read is the state, counted as
  // field 3. Fields 14 and 15 hold user and system time in clock ticks.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stol(field);
    if (index == 15) {
      stime = std::stol(field);
      // Ticks become seconds: 250 ticks at 100 per second give 2.5 s.
      return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  // A stat file with fewer than 15 fields gives no figure.
  return std::nullopt;
}

// Empty when the thread has gone and its comm file cannot be read.
std::string ThreadName(pid_t pid, const std::string& tid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + tid + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

}  // namespace

ChildProcess Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ChildProcess child;
  int out[2];
  // Both ends are close-on-exec. The dup2 action gives the child a standard output that is not, so
  // the child keeps only that end. On failure the child comes back with no process started.
  if (pipe2(out, O_CLOEXEC) != 0) return child;
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  // The extra entries follow the inherited ones.
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Taken before the spawn, so times measured from it include the cost of starting the process.
  child.launched = Clock::now();
  // posix_spawn does no PATH search, so argv[0] must be the program's path. On failure pid is -1,
  // and WaitForEnd then returns at once.
  if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so reads see end of file once the child's output closes.
  close(out[1]);
  child.output = out[0];
  return child;
}

// Everything read collects in `seen`, so a text split across two reads is still found. The time
// returned is that of the read that completed it.
std::optional<Clock::time_point> WaitForLine(ChildProcess& child, const std::string& text,
                                             std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string seen;
  while (child.output >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fd{child.output, POLLIN, 0};
    // A timeout or interrupted poll loops back to the deadline check.
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(child.output, buffer, sizeof buffer);
    // End of file or a read error ends the wait, but the descriptor stays open for WaitForEnd to
    // close.
    if (n <= 0) return std::nullopt;
    const auto now = Clock::now();
    seen.append(buffer, static_cast<size_t>(n));
    if (seen.find(text) != std::string::npos) return now;
  }
  return std::nullopt;
}

ChildEnd WaitForEnd(ChildProcess& child, std::chrono::milliseconds limit) {
  ChildEnd end;
  if (child.pid < 0) return end;
  const auto deadline = Clock::now() + limit;
  int status = 0;
  rusage usage{};
  for (;;) {
    // Keep the pipe drained so the child never blocks on a full one.
    if (child.output >= 0) {
      char buffer[4096];
      pollfd fd{child.output, POLLIN, 0};
      // At end of file the pipe is closed, and the loop then sleeps 2 ms a turn instead of
      // polling.
      if (poll(&fd, 1, 5) > 0 && read(child.output, buffer, sizeof buffer) <= 0) {
        close(child.output);
        child.output = -1;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const pid_t done = wait4(child.pid, &status, WNOHANG, &usage);
    if (done == child.pid) {
      end.at = Clock::now();
      end.exited = WIFEXITED(status);
      end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    // Past the deadline the child is killed and reaped with a blocking wait; exited and status
    // keep ChildEnd's own values.
    if (Clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      wait4(child.pid, &status, 0, &usage);
      end.at = Clock::now();
      break;
    }
  }
  // wait4 fills `usage` from the reaped child. On Linux ru_maxrss is in kilobytes.
  end.peakKiB = usage.ru_maxrss;
  // Seconds and microseconds are summed apart: 1 s 600000 us user plus 0 s 700000 us system gives
  // 2.3 s.
  end.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (child.output >= 0) close(child.output);
  child.output = -1;
  // Marked as ended, so a second wait returns at once instead of reaping again.
  child.pid = -1;
  return end;
}

// A child that ignores SIGTERM past `limit` is killed by WaitForEnd.
ChildEnd Terminate(ChildProcess& child, std::chrono::milliseconds limit) {
  if (child.pid > 0) kill(child.pid, SIGTERM);
  return WaitForEnd(child, limit);
}

// An empty name gives the whole process. Otherwise the first thread whose comm matches is used,
// and no match gives no figure. Linux keeps at most 15 characters of a thread's name.
std::optional<double> CpuSeconds(pid_t pid, const std::string& threadName) {
  const std::string base = "/proc/" + std::to_string(pid);
  if (threadName.empty()) return StatCpu(base + "/stat");
  DIR* tasks = opendir((base + "/task").c_str());
  if (!tasks) return std::nullopt;
  std::optional<double> cpu;
  while (const dirent* entry = readdir(tasks)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == "..") continue;
    if (ThreadName(pid, tid) == threadName) {
      cpu = StatCpu(base + "/task/" + tid + "/stat");
      break;
    }
  }
  closedir(tasks);
  return cpu;
}

// The first two fields of /proc/loadavg, as written there.
std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one;
  std::string five;
  file >> one >> five;
  return one + " (1 min), " + five + " (5 min)";
}

long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line)) {
    // stol skips the blanks after the colon and stops at " kB", so "VmRSS:   12345 kB" gives
    // 12345. A missing field or process gives -1.
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

size_t OpenDescriptors(pid_t pid) {
  size_t count = 0;
  if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> children;
  DIR* dir = opendir("/proc");
  if (!dir) return children;
  while (const dirent* entry = readdir(dir)) {
    // Non-numeric entries parse as 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    // The state comes first after the name, then the parent's pid, so only direct children are
    // returned.
    rest >> state >> ppid;
    if (ppid == parent) children.push_back(pid);
  }
  closedir(dir);
  return children;
}
