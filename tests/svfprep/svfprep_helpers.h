#pragma once
// Shared helpers of the SVF preparation tests: the steps from text to operations and lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svfprep/svfconvert.h"
#include "svfprep/svfreader.h"
#include "svfprep/svfwrite.h"

// Reads and converts a text; a reading refusal comes back as the conversion's refusal.
inline Conversion ConvertText(const std::string& text, ConvertOptions options = {}) {
  const SvfReading reading = ReadSvfText(text);
  if (reading.refusal) {
    Conversion refused;
    refused.refusal = reading.refusal;
    return refused;
  }
  return ConvertSvf(reading.items, options);
}

// The subset lines a text converts to; fails the test when it is refused.
inline std::vector<std::string> Prepared(const std::string& text, ConvertOptions options = {},
                                         size_t chunkBits = kDefaultChunkBits) {
  const Conversion conversion = ConvertText(text, options);
  EXPECT_FALSE(conversion.refusal) << text << "\nrefused: line " << conversion.refusal->line << ": "
                                   << conversion.refusal->reason;
  return WriteSubset(conversion.operations, chunkBits).lines;
}
