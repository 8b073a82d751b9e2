#pragma once
// The process's open file descriptors, for tests that check nothing is left open.

#include <cstddef>
#include <filesystem>

inline size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}
