/*
 * Turns each operation into one or more lines for the effect-file reader and records, beside each
 * line, the index of the operation it came from. WriteSubset walks the operations in order:
 * comments, end states, state moves and run tests each give one line, while scans go through
 * ScanLine. ScanLine writes a whole scan, or, when the scan is longer than chunkBits, consecutive
 * slices marked S, C and E. The only output is the WrittenSvf being filled.
 */
#include "svfprep/svfwrite.h"

#include <algorithm>
#include <string_view>

namespace {

// Each name gets a blank in front, so the result can follow a keyword directly: two codes give " A
// B", and the line becomes "ENDIR A B;". Each code indexes kTapStateNames directly.
std::string StateNames(const std::vector<uint8_t>& codes) {
  std::string names;
  for (uint8_t code : codes) {
    names += ' ';
    names += kTapStateNames[code];
  }
  return names;
}

// One scan line over bits [from, from + count) of the scan.
std::string ScanLine(const Scan& scan, char suffix, size_t from, size_t count) {
  // A suffix of ' ' marks an unsplit scan; 'S', 'C' or 'E' is added to the keyword, giving for
  // example SDRS or SIRC.
  std::string line = scan.instruction ? "SIR" : "SDR";
  if (suffix != ' ') line += suffix;
  line += ' ' + std::to_string(count) + ' ';  // the reader needs the blank after the length
  // Every field takes the same bit window [from, from + count) and ends with a blank, which is why
  // the last blank can be replaced by ';' below.
  const auto value = [&](std::string_view name, const ScanValue& bits) {
    line += name;
    line += " (" + bits.Slice(from, count).ToHex() + ") ";
  };
  value("TDI", scan.tdi);
  if (scan.hasTdo) {
    value("TDO", scan.tdo);
    // The reply pads a scan to whole bytes with bits of the device's choosing: a mask keeps
    // them out of the comparison.
    if (!scan.mask.Slice(from, count).IsAllOnes() || count % 8 != 0) value("MASK", scan.mask);
  }
  // SMASK is written only when some bit in the slice is zero.
  if (!scan.smask.Slice(from, count).IsAllOnes()) value("SMASK", scan.smask);
  // TDI is always written, so the line always ends in a blank for this to overwrite.
  line.back() = ';';
  return line;
}

}  // namespace

bool ValidChunkBits(size_t bits) {
  return bits >= 8 && bits <= kMaxScanBits && bits % 8 == 0;
}

WrittenSvf WriteSubset(const std::vector<Operation>& operations, size_t chunkBits) {
  WrittenSvf written;
  const auto put = [&](std::string line, size_t operation) {
    written.lines.push_back(std::move(line));
    written.lineOperation.push_back(operation);
  };
  for (size_t k = 0; k < operations.size(); ++k) {
    const Operation& operation = operations[k];
    switch (operation.kind) {
      case OperationKind::Comment: put("//" + operation.comment, k); break;
      case OperationKind::EndIr: put("ENDIR" + StateNames(operation.states) + ";", k); break;
      case OperationKind::EndDr: put("ENDDR" + StateNames(operation.states) + ";", k); break;
      case OperationKind::State: put("STATE" + StateNames(operation.states) + ";", k); break;
      case OperationKind::RunTest:
        put("RUNTEST " + std::to_string(operation.clocks) + " TCK;", k);
        break;
      case OperationKind::Scan: {
        const Scan& scan = operation.scan;
        const size_t length = scan.Length();
        // A 200-bit scan with chunkBits 64 gives pieces at 0, 64, 128 and 192, with counts 64, 64,
        // 64 and 8 and suffixes S, C, C and E.
        if (length <= chunkBits) {
          put(ScanLine(scan, ' ', 0, length), k);
          break;
        }
        // This counts each split scan once, not each of its pieces.
        ++written.scansSplit;
        for (size_t from = 0; from < length; from += chunkBits) {
          const size_t count = std::min(chunkBits, length - from);
          // Because length exceeds chunkBits, there are at least two pieces, so the first piece is
          // never also the last.
          const char suffix = from == 0 ? 'S' : (from + count == length ? 'E' : 'C');
          put(ScanLine(scan, suffix, from, count), k);
        }
        break;
      }
    }
  }
  return written;
}
