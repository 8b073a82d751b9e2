// Linux: the processes' open descriptors under /proc.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "link/portuse.h"

namespace {

// What tells a device apart: a character device by its device number, anything else by its
// inode, so that every path leading to it matches.
struct Identity {
  bool character = false;
  dev_t device = 0;
  ino_t inode = 0;

  bool Matches(const struct stat& info) const {
    if (character) return S_ISCHR(info.st_mode) && info.st_rdev == device;
    return !S_ISCHR(info.st_mode) && info.st_dev == device && info.st_ino == inode;
  }
};

std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISCHR(info.st_mode)) return Identity{true, info.st_rdev, 0};
  return Identity{false, info.st_dev, info.st_ino};
}

// The number a /proc entry is named by ("1234", a process; "0", a descriptor); nothing for the
// other entries.
std::optional<int64_t> NumberNamed(const char* name) {
  char* end = nullptr;
  const long long number = std::strtoll(name, &end, 10);
  if (end == name || *end != '\0' || number < 0) return std::nullopt;
  return number;
}

}  // namespace

std::vector<std::vector<int64_t>> ProcessesWithOpen(const std::vector<std::string>& devices) {
  std::vector<std::vector<int64_t>> openers(devices.size());
  std::vector<std::optional<Identity>> identities;
  bool any = false;
  for (const std::string& device : devices) {
    identities.push_back(IdentityOf(device));
    any = any || identities.back().has_value();
  }
  if (!any) return openers;

  const int64_t self = ::getpid();
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return openers;
  while (const dirent* process = ::readdir(processes)) {
    const auto pid = NumberNamed(process->d_name);
    if (!pid || *pid == 0 || *pid == self) continue;
    const std::string fdFolder = "/proc/" + std::string(process->d_name) + "/fd";
    DIR* descriptors = ::opendir(fdFolder.c_str());
    if (descriptors == nullptr) continue;  // gone, or not ours to look at
    while (const dirent* descriptor = ::readdir(descriptors)) {
      if (!NumberNamed(descriptor->d_name)) continue;  // "." and ".."
      struct stat info {};
      if (::stat((fdFolder + "/" + descriptor->d_name).c_str(), &info) != 0) continue;
      for (size_t k = 0; k < devices.size(); ++k) {
        if (!identities[k] || !identities[k]->Matches(info)) continue;
        if (openers[k].empty() || openers[k].back() != *pid) openers[k].push_back(*pid);
      }
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
  return openers;
}

bool ProcessExists(int64_t pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string ProcessName(int64_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}
