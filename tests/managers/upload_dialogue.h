#pragma once
// What the boot loader and keyboard manager tests (and the dialogue fuzz target) share: the
// dialogue of a HEX upload and ways to read the recorded events.

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "wire_device.h"

using Lines = std::vector<std::string>;
using Exchanges = std::vector<std::pair<std::string, std::string>>;  // sent, then replied

inline const std::string kCrLf = "\r\n";

// The device accepts the command word, erases, and acknowledges every line; the first line
// goes out twice.
inline void ExpectUpload(WireDevice& dev, const std::string& word, const Lines& lines) {
  dev.Expect(word).Reply("..");
  dev.Expect(lines[0] + kCrLf).Reply(".");
  for (const std::string& line : lines) dev.Expect(line + kCrLf).Reply(".");
}

// The device accepts the command word and erases; then it answers the texts of the command in
// order (the lines as they go out, the first twice, then the checksum record), each first with
// resends[k] "R" and then with "."; each "R" brings the same text again. Past the budget of
// kMaxResends nothing more is expected.
inline void ExpectUploadWithResends(WireDevice& dev, const std::string& word, const Lines& texts,
                                    const std::vector<int>& resends) {
  dev.Expect(word).Reply("..");
  int served = 0;
  for (size_t k = 0; k < texts.size(); ++k) {
    dev.Expect(texts[k]);
    for (int r = 0; r < resends[k]; ++r) {
      dev.Reply("R");
      if (++served > kMaxResends) return;  // refused: nothing more is sent
      dev.Expect(texts[k]);
    }
    dev.Reply(".");
  }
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
