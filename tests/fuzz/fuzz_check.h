#pragma once
// What the fuzz targets share: a broken invariant ends the run the way a crash does, with a
// message and abort(), which libFuzzer reports as a finding and saves the input for; the files
// of their program folders; the check that an input leaves no file handle open.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "hex/hex.h"
#include "support/descriptors.h"

[[noreturn]] inline void Fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

inline void Require(bool holds, std::string_view what) {
  if (!holds) Fail(what);
}

inline constexpr std::string_view kDigits = "0123456789ABCDEF";

// The byte written by the two digits at `pos` (0-based); bounds checked by the caller.
inline unsigned PairAt(std::string_view text, size_t pos) {
  return static_cast<unsigned>(HexValue(text[pos]) * 16 + HexValue(text[pos + 1]));
}

// The sum modulo 256 of the whole digit pairs of the text.
inline unsigned PairSum(std::string_view text) {
  unsigned sum = 0;
  for (size_t pos = 0; pos + 1 < text.size(); pos += 2) sum += PairAt(text, pos);
  return sum % 256;
}

// A file the fuzzer may name, written byte for byte (NUL bytes, lone CRs and all).
struct RawFile {
  const char* name;
  std::string_view bytes;
};

inline void WriteRawFile(const std::string& folder, const RawFile& file) {
  std::ofstream(folder + file.name, std::ios::binary)
      .write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
}

// Runs one fuzz input through `run` and requires that every file handle it opened is closed
// when it ends; gives what LLVMFuzzerTestOneInput gives.
inline int RunClosingEveryFile(const uint8_t* data, size_t size,
                               void (*run)(FuzzedDataProvider& in), std::string_view owner) {
  const size_t descriptors = OpenDescriptors();
  {
    FuzzedDataProvider in(data, size);
    run(in);
  }
  if (OpenDescriptors() != descriptors) Fail("a file handle outlives the input", owner);
  return 0;
}
