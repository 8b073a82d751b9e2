#pragma once
// Giving SVF statements their meaning: the operations the effect-file reader's subset can say.
//
// SVF's carry-forward is applied (a scan of the same length as the previous one of its kind
// reuses its TDI, MASK and SMASK when it omits them; TDO is never reused), HIR/TIR/HDR/TDR are
// folded into the scans they frame, RUNTEST is brought to a clock count run in Run-Test/Idle,
// and what the device cannot do is refused with the input line and the reason. Pure processing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "managers/svf.h"
#include "svfprep/scanvalue.h"
#include "svfprep/svfreader.h"

// The code of an upper-case state name, nothing for an unknown name.
std::optional<uint8_t> TapStateCode(std::string_view name);

// One whole scan as shifted: bit 0 first.
struct Scan {
  bool instruction = false;  // SIR rather than SDR
  ScanValue tdi;
  ScanValue smask;  // the bits of tdi that go out; the others go out as 0
  bool hasTdo = false;
  ScanValue tdo;   // with hasTdo: expected bits
  ScanValue mask;  // with hasTdo: the bits compared
  size_t Length() const { return tdi.Length(); }
};

enum class OperationKind : uint8_t { Comment, EndIr, EndDr, State, RunTest, Scan };

struct Operation {
  OperationKind kind = OperationKind::Comment;
  int line = 0;                 // input line where the statement (or comment) begins
  std::string comment;          // Comment: the text after "!" or "//"
  std::vector<uint8_t> states;  // EndIr, EndDr: one code; State: the path's codes
  uint32_t clocks = 0;          // RunTest: at most kMaxRunTestCount
  Scan scan;                    // Scan
};

struct ConvertOptions {
  double tckHz = 1e6;                    // the clock rate a time in SEC is counted at; positive
  size_t maxScanBits = size_t{1} << 28;  // longer scans are refused, memory stays bounded
};

struct ConvertCounts {
  size_t statementsIn = 0;
  size_t valuesCarried = 0;  // TDI, and MASK/SMASK other than all ones, reused from earlier
  size_t headersFolded = 0;  // scans into which a non-empty header or trailer was folded
  // RUNTESTs whose run state is not IDLE: the subset's RUNTEST clocks in Run-Test/Idle, so
  // the wait keeps its length but not its state. Their input lines, for the summary.
  std::vector<int> waitsInIdle;
};

struct Conversion {
  std::vector<Operation> operations;
  ConvertCounts counts;
  std::optional<Refusal> refusal;  // when set, the file cannot be converted
};

Conversion ConvertSvf(const std::vector<SvfItem>& items, const ConvertOptions& options);

// Reads an SVF real number ("100", "2.00E-03", "1E6", "+5") whatever the locale; nothing for
// anything else, a negative, infinite or NaN value.
std::optional<double> ParseSvfReal(std::string_view text);
