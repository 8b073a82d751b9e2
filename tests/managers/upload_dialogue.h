#pragma once
// What the boot loader and keyboard manager tests (and the dialogue fuzz target) share: the
// dialogue of a HEX upload and ways to read the recorded events.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "wire_device.h"

using Lines = std::vector<std::string>;

inline const std::string kCrLf = "\r\n";

// The device accepts the command word, erases, and acknowledges every line; the first line
// goes out twice.
inline void ExpectUpload(WireDevice& dev, const std::string& word, const Lines& lines) {
  dev.Expect(word).Reply("..");
  dev.Expect(lines[0] + kCrLf).Reply(".");
  for (const std::string& line : lines) dev.Expect(line + kCrLf).Reply(".");
}

// The events of consecutive steps, one after the other.
inline Lines Flatten(const std::vector<Lines>& steps) {
  Lines all;
  for (const Lines& step : steps) all.insert(all.end(), step.begin(), step.end());
  return all;
}

// The last `n` events.
inline Lines Tail(const Lines& events, size_t n) {
  return Lines(events.end() - static_cast<std::ptrdiff_t>(std::min(n, events.size())),
               events.end());
}
