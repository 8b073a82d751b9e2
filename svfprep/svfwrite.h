#pragma once
// Writing operations as the effect-file reader's subset: one statement per line, keywords upper
// case, values with exactly two upper-case digits per started byte, a blank after every length,
// "//" comments. Scans longer than the chunk become S/C/E pieces, the first holding the least
// significant bits. Pure text processing; lines are given without line end.

#include <cstddef>
#include <string>
#include <vector>

#include "svfprep/svfconvert.h"

// Scan records of the subset carry at most kMaxScanBits; by default scans are split at that.
constexpr size_t kDefaultChunkBits = kMaxScanBits;

struct WrittenSvf {
  std::vector<std::string> lines;
  std::vector<size_t> lineOperation;  // for each line, the index of the operation it came from
  size_t scansSplit = 0;              // scans written as S/C/E pieces
};

// Whether `bits` is a chunk size the writer takes: a multiple of 8 from 8 to kMaxScanBits.
bool ValidChunkBits(size_t bits);

// Writes the operations; `chunkBits` must satisfy ValidChunkBits.
WrittenSvf WriteSubset(const std::vector<Operation>& operations, size_t chunkBits);
