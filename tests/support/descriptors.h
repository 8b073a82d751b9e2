#pragma once
// The process's open file descriptors, for tests that check nothing is left open.

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

inline size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// How many of the process's descriptors are open on `path` (a device such as "/dev/pts/3").
inline size_t DescriptorsOn(const std::string& path) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;  // the directory's own descriptor is gone by the time it is read
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
  }
  return count;
}
