#pragma once
// CPU time of this process's thread named `name` (the link's worker is "ComThread"), read from
// /proc: nanoseconds from schedstat where the kernel keeps it, else clock ticks from stat.
// Negative when no such thread runs.

#include <unistd.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>

inline double ThreadCpuSeconds(const std::string& name) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  double seconds = -1;
  while (dirent* entry = ::readdir(tasks)) {
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream commFile(task + "/comm");
    std::string comm;
    if (!std::getline(commFile, comm) || comm != name) continue;
    std::ifstream schedstat(task + "/schedstat");
    unsigned long long nanoseconds = 0;
    if (schedstat >> nanoseconds) {
      seconds = static_cast<double>(nanoseconds) / 1e9;
      break;
    }
    std::ifstream statFile(task + "/stat");
    std::string stat;
    std::getline(statFile, stat);
    // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    seconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    break;
  }
  ::closedir(tasks);
  return seconds;
}
