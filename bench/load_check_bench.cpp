// load_check_bench: the time the whole-file checks add to loading a data file, before its command
// goes out. For a 64 KiB HEX image (4096 records of 16 bytes, the largest a "PB" or "P0" line can
// name) and a 10 MB effect file (of the simulated PROMs' kind: scans, data scans, waits), it
// times reading the file alone (ReadTextFile, what the managers did before) and reading and
// checking it (LoadDataFile, what they do now), and prints the median and the best of each and
// the median difference: the time the checks add. Then the same for the demo's files together, and
// each figure against the least time the file takes on the wire: a run reads and checks every
// file before its first command, and that must not delay the first byte by more than a tenth of
// it.
//
// Usage: load_check_bench [FOLDER]   (the two files are written there; default: the system's
// temporary folder)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "managers/datafile.h"
#include "managers/textfile.h"
#include "sim/demofiles.h"

namespace {

size_t FileBytes(const TextLines& lines) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;  // CR LF
  return size;
}

// An effect file of the simulated PROMs' kind of at least `bytes`, as many words as it takes.
TextLines LargeEffectFile(size_t bytes) {
  constexpr unsigned kSample = 1024;
  const size_t sampleBytes = FileBytes(EffectFile("load check", kSample, 7));
  auto words = static_cast<unsigned>(kSample * bytes / sampleBytes + 1);
  for (;; words += words / 100 + 1) {
    TextLines lines = EffectFile("load check", words, 7);
    if (FileBytes(lines) >= bytes) return lines;
  }
}

struct Timing {
  double median = 0;
  double best = 0;
};

Timing Time(int calls, const std::function<void()>& work) {
  std::vector<double> millis;
  for (int call = 0; call < calls; ++call) {
    const auto start = std::chrono::steady_clock::now();
    work();
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(millis.begin(), millis.end());
  return {millis[millis.size() / 2], millis.front()};
}

void PrintAgainstTheWire(double checkMs, uintmax_t bytes);

// Times the plain read and the checked load of `path` and prints one line for each and the
// difference. False when the checked load does not accept the file (the benchmark's own fault).
bool Measure(const char* label, const std::string& path, DataFileKind kind, int calls) {
  const auto bytes = std::filesystem::file_size(path);
  std::vector<std::string> lines;
  const Timing read = Time(calls, [&] { ReadTextFile(path, lines); });
  DataFile file;
  const Timing checked = Time(calls, [&] { file = LoadDataFile(path, kind); });
  if (file.read != TextFileRead::Read || file.problem) {
    std::fprintf(stderr, "%s: the file was refused: line %zu: %s\n", label,
                 file.problem ? file.problem->line : 0,
                 file.problem ? file.problem->reason.c_str() : "not read");
    return false;
  }
  std::printf("%s: %zu lines, %.1f MB, %d calls each\n", label, file.lines.size(),
              static_cast<double>(bytes) / 1e6, calls);
  std::printf("  read only        : median %8.2f ms, best %8.2f ms\n", read.median, read.best);
  std::printf("  read and checked : median %8.2f ms, best %8.2f ms\n", checked.median,
              checked.best);
  std::printf("  the checks add   : %8.2f ms (median difference), %.0f ns per line\n",
              checked.median - read.median,
              (checked.median - read.median) * 1e6 / static_cast<double>(file.lines.size()));
  PrintAgainstTheWire(checked.median, bytes);
  return true;
}

// A run reads and checks every file before its first command: that delay against the least
// time the file takes on the wire. The wire carries a HEX line as written and an effect file as
// binary records, about half its text: half the bytes at 10 bits each is a floor.
void PrintAgainstTheWire(double checkMs, uintmax_t bytes) {
  const double wireMs = static_cast<double>(bytes) / 2 * 10 / 57600 * 1000;
  std::printf("  before the first command: %.2f ms, %.4f of the file's least time on the wire "
              "(%.0f s at 57600 bit/s)\n",
              checkMs, checkMs / wireMs, wireMs / 1000);
}

// The demo's files, each read and checked once as a run does before its first command.
bool MeasureDemo(const std::filesystem::path& folder) {
  const std::filesystem::path demo = folder / "load_check_bench_demo";
  std::filesystem::create_directories(demo);
  if (!WriteDemo(demo)) return false;
  uintmax_t bytes = 0;
  std::vector<std::pair<std::string, DataFileKind>> files;
  for (const auto& entry : std::filesystem::directory_iterator(demo)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".hex" && extension != ".svf") continue;
    files.emplace_back(entry.path().string(),
                       extension == ".hex" ? DataFileKind::Hex : DataFileKind::Effect);
    bytes += entry.file_size();
  }
  bool accepted = true;
  const Timing all = Time(50, [&] {
    for (const auto& [path, kind] : files) {
      const DataFile file = LoadDataFile(path, kind);
      accepted = accepted && file.read == TextFileRead::Read && !file.problem;
    }
  });
  std::filesystem::remove_all(demo);
  if (!accepted) return false;
  std::printf("the demo's %zu data files, %.1f kB, 50 calls: median %.2f ms, best %.2f ms\n",
              files.size(), static_cast<double>(bytes) / 1e3, all.median, all.best);
  PrintAgainstTheWire(all.median, bytes);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
  const std::string hexPath = (folder / "load_check_bench.hex").string();
  const std::string effectPath = (folder / "load_check_bench.svf").string();
  if (!WriteTextLines(hexPath, HexImage(0x0000, 0x10000, 1)) ||
      !WriteTextLines(effectPath, LargeEffectFile(10'000'000))) {
    std::fprintf(stderr, "load_check_bench: cannot write into %s\n", folder.string().c_str());
    return 1;
  }
  const bool measured = Measure("HEX file, 64 KiB image", hexPath, DataFileKind::Hex, 200) &&
                        Measure("effect file, 10 MB", effectPath, DataFileKind::Effect, 9) &&
                        MeasureDemo(folder);
  std::filesystem::remove(hexPath);
  std::filesystem::remove(effectPath);
  return measured ? 0 : 1;
}
