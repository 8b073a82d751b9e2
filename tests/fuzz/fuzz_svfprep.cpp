// Fuzz target for the SVF preparation: arbitrary text is read and converted; whatever is
// accepted is written for the effect-file reader at two chunk sizes, and the self-check must
// find the written lines saying exactly what was converted: the self-check is the oracle.
// A refusal must name a line of the input.
//
// Input: SVF text, e.g. "SIR 8 TDI (FE);\nSDR 16 TDO (1);".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "managers/textfile.h"
#include "svfprep/svfconvert.h"
#include "svfprep/svfreader.h"
#include "svfprep/svfverify.h"
#include "svfprep/svfwrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto lineCount = static_cast<int>(SplitLines(text).size());
  const SvfReading reading = ReadSvfText(text);
  if (reading.refusal) {
    Require(reading.refusal->line >= 1 && reading.refusal->line <= lineCount,
            "a reading refusal names a line of the input");
    return 0;
  }
  ConvertOptions options;
  options.maxScanBits = 4096;  // long scans are tested elsewhere; here they only cost time
  const Conversion conversion = ConvertSvf(reading.items, options);
  if (conversion.refusal) {
    Require(conversion.refusal->line >= 1 && conversion.refusal->line <= lineCount,
            "a conversion refusal names a line of the input");
    return 0;
  }
  for (size_t chunk : {kDefaultChunkBits, size_t{16}}) {
    const WrittenSvf written = WriteSubset(conversion.operations, chunk);
    Require(written.lines.size() == written.lineOperation.size(), "every line has its operation");
    for (const std::string& line : written.lines) {
      Require(line.find_first_of("\r\n") == std::string::npos, "a written line holds no line end");
    }
    const Verification check =
        VerifySubset(conversion.operations, written.lines, written.lineOperation);
    if (!check.differences.empty()) {
      const Difference& first = check.differences.front();
      Fail("the self-check finds a difference in an accepted conversion",
           "output line " + std::to_string(first.outputLine) + ": " + first.reason);
    }
  }
  return 0;
}
