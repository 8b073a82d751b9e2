#pragma once
// What the boot loader and keyboard manager tests (and the dialogue fuzz target) share: a
// known-good file for each, the dialogue of a HEX upload and ways to read the recorded events.

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "wire_device.h"

using Lines = std::vector<std::string>;
using Exchanges = std::vector<std::pair<std::string, std::string>>;  // sent, then replied

inline const std::string kCrLf = "\r\n";

// A record straddling the start of the boot area (0x3FFF stays out, 0x4000-0x4001 count), one
// just past its end (0x6000) and the end record. Image 0x4000-0x5FFF then sums to
// 0xE000 - 0xFF - 0xFF + 0x01 + 0x02 = 0xDE05.
inline const Lines kBootFile = {":033FFF00110102AB", ":01600000AAF5", ":00000001FF"};
inline const std::string kBootSumRecord = ":0200000CDE050F";

// A record straddling the two halves of the keyboard's image (0x7FFF := 01 in the lower, 0x8000
// := 02 in the upper), a blank line (sent like any other) and the end record. The lower half,
// which bank 0 checks, then sums to 0x8000 - 0xFF + 0x01 = 0x7F02.
inline const Lines kKeybFile = {":027FFF0001027D", "", ":00000001FF"};
inline const std::string kLowerSumRecord = ":0200000C7F0271";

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
