// hex_bench: the time HexImageSum takes over a full 64 KiB image of 4096 records, the largest
// file a "PB" or "P0" line can name. Prints the median and the best of many calls.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hex/hex.h"

int main() {
  std::vector<std::string> lines;
  for (unsigned offset = 0; offset < 0x10000; offset += 16) {
    std::string data;
    for (unsigned i = 0; i < 16; ++i) data += ByteToHex(offset * 3 + i * 7);
    lines.push_back(MakeHexRecord(kRecordData, static_cast<uint16_t>(offset), data));
  }
  lines.push_back(":00000001FF");

  constexpr int kCalls = 2000;
  std::vector<double> micros;
  uint16_t sum = 0;
  for (int call = 0; call < kCalls; ++call) {
    const auto start = std::chrono::steady_clock::now();
    sum = HexImageSum(lines, 0x0000, 0xFFFF);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf(
      "HexImageSum over %zu records (64 KiB image): median %.1f us, best %.1f us"
      " (sum %04X)\n",
      lines.size() - 1, micros[kCalls / 2], micros.front(), sum);
  return 0;
}
