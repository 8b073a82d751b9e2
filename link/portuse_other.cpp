// Systems other than Linux: no list of the processes' open descriptors; lock files only.

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>

#include <cerrno>
#endif

#include "link/portuse.h"

std::vector<std::vector<int64_t>> ProcessesWithOpen(const std::vector<std::string>& devices) {
  return std::vector<std::vector<int64_t>>(devices.size());
}

bool ProcessExists(int64_t pid) {
#ifdef _WIN32
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  ::CloseHandle(process);
  return true;
#else
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

std::string ProcessName(int64_t) {
  return {};
}
