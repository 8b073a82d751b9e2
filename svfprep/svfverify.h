#pragma once
// The self-check: lines written for the effect-file reader, translated one by one by the
// program's own TranslateLine, rebuilt into operations (S/C/E pieces joined) and compared with
// the operations they were written from. What the device would be sent is what is compared: the
// TDI bits after SMASK, and for scans with TDO the expected bits under the compared bits.
// Pure processing.

#include <cstddef>
#include <string>
#include <vector>

#include "svfprep/svfconvert.h"

struct Difference {
  int inputLine = 0;   // 0 when no input line applies
  int outputLine = 0;  // 0 when no output line applies
  std::string reason;
};

struct Verification {
  std::vector<Difference> differences;  // empty: the lines say exactly what the operations say
  size_t recordsOut = 0;                // lines that give a record
};

// Checks `lines` (line 1 first, read back with ReadTextFile as a run reads an effect file)
// against `operations`. `lineOperation` (from
// WriteSubset) tells which operation each line was written for; it only names the input line of
// a difference and is not trusted otherwise. Gives at most `maxDifferences` differences.
Verification VerifySubset(const std::vector<Operation>& operations,
                          const std::vector<std::string>& lines,
                          const std::vector<size_t>& lineOperation, size_t maxDifferences = 10);
