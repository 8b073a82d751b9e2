/*
 * Gives SVF items their meaning in one pass of a Converter whose state lasts across statements. It
 * keeps the last TDI, MASK and SMASK of each scan kind for carry-forward, the current header and
 * trailer parts, and RUNTEST's run and end states. Run dispatches each statement by keyword. A
 * handler either appends Operations to out_, or stores a reason and returns false, which ends the
 * run with a Refusal on that line. SIR and SDR are built from header, body and trailer. RUNTEST
 * times become clock counts at options' tckHz, split into RunTest operations of at most
 * kMaxRunTestCount.
 */
#include "svfprep/svfconvert.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// A RUNTEST is refused past this many clocks (over half an hour at 1 GHz): a typing error in a
// time must not become millions of lines.
constexpr double kMaxTotalClocks = 1000.0 * kMaxRunTestCount;
// How far below a whole number a clock count computed from a time may fall and still count as
// that number: 2.00E-03 s at 1 MHz must give 2000 clocks, not 2001.
constexpr double kClockRoundingSlack = 1e-9;

// The order indexes kScanKeywords, remembered_ and frames_. Hir to Tdr must stay together, because
// the constructor loops over that range.
enum ScanKind : uint8_t { Sir, Sdr, Hir, Tir, Hdr, Tdr, kScanKinds };
constexpr std::string_view kScanKeywords[kScanKinds] = {"SIR", "SDR", "HIR", "TIR", "HDR", "TDR"};

// One scan statement with SVF's carry-forward applied.
struct ScanPart {
  ScanValue tdi;
  ScanValue smask;
  // tdo is meaningful only when hasTdo is set; mask and smask are always filled to the scan's
  // length.
  bool hasTdo = false;
  ScanValue tdo;
  ScanValue mask;
};

// What the previous statement of a kind left for the next one of the same length.
struct Remembered {
  // Stays false for SIR and SDR until the first one, so that first one must give TDI.
  bool known = false;
  size_t length = 0;
  ScanValue tdi;
  ScanValue mask;
  ScanValue smask;
};

// The only states RUNTEST accepts as run state or end state.
bool IsStable(uint8_t state) {
  return state == TapReset || state == TapIdle || state == TapDrPause || state == TapIrPause;
}

std::optional<size_t> ParseLength(std::string_view text) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, trailing characters such as "8X", and out-of-range numbers all give nothing.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

class Converter {
 public:
  explicit Converter(const ConvertOptions& options) : options_(options) {
    // Headers and trailers are empty until a statement says otherwise.
    for (int kind = Hir; kind <= Tdr; ++kind) remembered_[kind] = {true, 0, {}, {}, {}};
  }

  Conversion Run(const std::vector<SvfItem>& items) {
    for (const SvfItem& item : items) {
      if (item.kind == SvfItem::Kind::Comment) {
        Operation comment;
        comment.line = item.line;
        comment.comment = item.text;
        out_.operations.push_back(std::move(comment));
        continue;
      }
      // Comments are not counted as statements.
      ++out_.counts.statementsIn;
      if (!Statement(item)) {
        // reason_ was set by the handler through Refuse or Fail. Operations emitted before this
        // line stay in the result.
        out_.refusal = Refusal{item.line, std::move(reason_)};
        break;
      }
    }
    // out_ is moved out, so a Converter serves one Run, which is how ConvertSvf uses it.
    return std::move(out_);
  }

 private:
  bool Statement(const SvfItem& item) {
    const std::string& keyword = item.text;
    for (int kind = 0; kind < kScanKinds; ++kind) {
      if (keyword == kScanKeywords[kind]) return ScanStatement(item, static_cast<ScanKind>(kind));
    }
    if (keyword == "ENDIR") return EndState(item, OperationKind::EndIr, TapIrPause);
    if (keyword == "ENDDR") return EndState(item, OperationKind::EndDr, TapDrPause);
    if (keyword == "STATE") return StatePath(item);
    if (keyword == "RUNTEST") return RunTest(item);
    if (keyword == "FREQUENCY") return true;  // the device sets its own clock
    if (keyword == "TRST") return Trst(item);
    if (keyword == "PIO" || keyword == "PIOMAP") return Refuse(keyword + " cannot be converted");
    return Refuse("unknown statement " + keyword);
  }

  bool Refuse(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  // The words of a statement, or a refusal when it holds a value.
  bool WordsOnly(const SvfItem& item) {
    for (const SvfToken& token : item.tokens) {
      // Any parenthesised token refuses the statement; its text goes into the reason.
      if (token.isValue) return Refuse("unexpected value (" + token.text + ") in " + item.text);
    }
    return true;
  }

  bool Trst(const SvfItem& item) {
    if (!WordsOnly(item)) return false;
    if (item.tokens.size() != 1) return Refuse("TRST takes one of ON, OFF, Z, ABSENT");
    const std::string& mode = item.tokens[0].text;
    if (mode == "OFF" || mode == "Z" || mode == "ABSENT") return true;  // no TRST line to drive
    if (mode == "ON") return Refuse("TRST ON cannot be converted (the device drives no TRST line)");
    return Refuse("TRST " + mode + " is not a TRST mode");
  }

  bool EndState(const SvfItem& item, OperationKind kind, uint8_t pause) {
    if (!WordsOnly(item)) return false;
    if (item.tokens.size() != 1) return Refuse(item.text + " takes one state");
    const std::string& name = item.tokens[0].text;
    const auto code = TapStateCode(name);
    if (!code) return Refuse("unknown state " + name);
    // Each end command takes its own pause state, RESET or IDLE: ENDDR DRPAUSE passes, ENDDR
    // IRPAUSE is refused.
    if (*code != pause && *code != TapReset && *code != TapIdle) {
      return Refuse(item.text + " " + name + " cannot be converted (" + item.text + " takes " +
                    std::string(kTapStateNames[pause]) + ", RESET or IDLE)");
    }
    Emit(kind, item.line, {*code});
    return true;
  }

  bool StatePath(const SvfItem& item) {
    if (!WordsOnly(item)) return false;
    if (item.tokens.empty()) return true;  // goes nowhere: the effect-file reader takes no such line
    std::vector<uint8_t> codes;
    for (const SvfToken& token : item.tokens) {
      const auto code = TapStateCode(token.text);
      if (!code) return Refuse("unknown state " + token.text);
      codes.push_back(*code);
    }
    // The path's codes go out as written; no state in it is checked for stability.
    Emit(OperationKind::State, item.line, std::move(codes));
    return true;
  }

  // RUNTEST [run_state] run_count TCK|SCK [min_time SEC [MAXIMUM max_time SEC]] [ENDSTATE s]
  // RUNTEST [run_state] min_time SEC [MAXIMUM max_time SEC] [ENDSTATE s]
  bool RunTest(const SvfItem& item) {
    if (!WordsOnly(item)) return false;
    const auto& words = item.tokens;
    // Past the last word this returns an empty view, so every comparison below fails without
    // reading out of range.
    const auto word = [&](size_t k) -> std::string_view {
      return k < words.size() ? std::string_view(words[k].text) : std::string_view();
    };
    size_t k = 0;
    // Starts from the previous RUNTEST's run state, which only changes once the whole statement
    // has been read.
    uint8_t runState = runState_;
    // A number is no state name, so without a leading state the count or time is read from the
    // same word.
    if (const auto state = TapStateCode(word(k))) {
      if (!IsStable(*state)) return Refuse("RUNTEST cannot run in " + words[k].text);
      runState = *state;
      ++k;
    }
    const auto first = ParseSvfReal(word(k));
    if (!first) return Refuse("RUNTEST without a clock count or time");
    ++k;
    double count = 0;
    double minTime = 0;
    if (word(k) == "TCK") {
      // A count such as 10.5 TCK is refused.
      if (*first != std::floor(*first)) return Refuse("RUNTEST clock count is not whole");
      count = *first;
      ++k;
      // The time after TCK is taken only when both the number and SEC follow; otherwise k stays
      // and later checks see the word.
      if (const auto time = ParseSvfReal(word(k)); time && word(k + 1) == "SEC") {
        minTime = *time;
        k += 2;
      }
    } else if (word(k) == "SCK") {
      return Refuse("RUNTEST with SCK cannot be converted");
    } else if (word(k) == "SEC") {
      minTime = *first;
      ++k;
    } else {
      return Refuse("RUNTEST without TCK or SEC");
    }
    if (word(k) == "MAXIMUM") {  // the device waits at least the time: no upper bound to keep
      // The maximum time is parsed only to check its form and is then dropped.
      if (!ParseSvfReal(word(k + 1)) || word(k + 2) != "SEC") {
        return Refuse("RUNTEST MAXIMUM needs a time in SEC");
      }
      k += 3;
    }
    if (word(k) == "ENDSTATE") {
      const auto state = TapStateCode(word(k + 1));
      if (!state || !IsStable(*state)) return Refuse("RUNTEST ENDSTATE needs a stable state");
      // endState_ lasts for later RUNTESTs; until one gives ENDSTATE, the end state is the run
      // state.
      endState_ = *state;
      k += 2;
    }
    if (k != words.size()) return Refuse("unexpected " + words[k].text + " in RUNTEST");
    runState_ = runState;
    const uint8_t endState = endState_.value_or(runState);

    double timeClocks = minTime * options_.tckHz;
    // Rounds up: 1.5E-06 SEC at 1 MHz gives 2 clocks, and a time of 0 gives 0.
    timeClocks = std::ceil(timeClocks - timeClocks * kClockRoundingSlack);
    // With both a count and a time, the larger wins: 100 TCK 1E-03 SEC at 1 MHz gives 1000 clocks.
    const double clocks = std::max(count, timeClocks);
    // The negated comparison refuses a NaN as well as a value too large.
    if (!(clocks <= kMaxTotalClocks)) return Refuse("RUNTEST too long to convert");
    uint64_t left = static_cast<uint64_t>(clocks);

    // A STATE to the run state comes before the wait, and the line is noted in waitsInIdle.
    if (runState != TapIdle) {
      Emit(OperationKind::State, item.line, {runState});
      out_.counts.waitsInIdle.push_back(item.line);
    }
    // The do-while emits at least one RunTest, even for 0 clocks. A total of 2.5 times
    // kMaxRunTestCount gives two full pieces and one half piece.
    do {
      const uint64_t part = std::min<uint64_t>(left, kMaxRunTestCount);
      Operation wait;
      wait.kind = OperationKind::RunTest;
      wait.line = item.line;
      wait.clocks = static_cast<uint32_t>(part);
      out_.operations.push_back(std::move(wait));
      left -= part;
    } while (left > 0);
    // The wait leaves the TAP in IDLE, so a STATE is needed only for any other end state.
    if (endState != TapIdle) Emit(OperationKind::State, item.line, {endState});
    return true;
  }

  void Emit(OperationKind kind, int line, std::vector<uint8_t> states) {
    Operation operation;
    operation.kind = kind;
    operation.line = line;
    operation.states = std::move(states);
    out_.operations.push_back(std::move(operation));
  }

  // Reads one value of a scan statement into `value`.
  bool Value(std::string_view keyword, std::string_view name, const std::string& digits,
             size_t length, ScanValue& value) {
    ParsedScanValue parsed = ParseScanHex(digits, length);
    const std::string where = std::string(keyword) + " " + std::string(name);
    if (parsed.error == HexValueError::NotHex) return Refuse(where + " is not a hex value");
    if (parsed.error == HexValueError::PastLength) {
      return Refuse(where + " has bits set past the length " + std::to_string(length));
    }
    value = std::move(parsed.value);
    return true;
  }

  std::optional<ScanPart> ReadScan(const SvfItem& item, ScanKind kind) {
    const std::string_view keyword = kScanKeywords[kind];
    const auto& tokens = item.tokens;
    std::optional<size_t> length;
    // The length must be the first token and a word: "SDR (8)" has no length.
    if (!tokens.empty() && !tokens[0].isValue) length = ParseLength(tokens[0].text);
    if (!length) return Fail(std::string(keyword) + " without a length");
    if (*length > options_.maxScanBits) {
      return Fail(std::string(keyword) + " longer than " + std::to_string(options_.maxScanBits) +
                  " bits");
    }
    const std::string* given[4] = {};  // TDI, TDO, MASK, SMASK as written
    constexpr std::string_view kNames[4] = {"TDI", "TDO", "MASK", "SMASK"};
    // Tokens after the length come in name-value pairs; names match because the reader upper-cases
    // words.
    for (size_t k = 1; k < tokens.size(); k += 2) {
      const auto name = std::find(std::begin(kNames), std::end(kNames), tokens[k].text);
      if (tokens[k].isValue || name == std::end(kNames)) {
        return Fail("unexpected " + tokens[k].text + " in " + std::string(keyword));
      }
      if (k + 1 >= tokens.size() || !tokens[k + 1].isValue) {
        return Fail(std::string(keyword) + " " + tokens[k].text + " without a value");
      }
      // The slot index follows kNames, so given[1] is TDO.
      const std::string*& slot = given[name - std::begin(kNames)];
      if (slot) return Fail(std::string(keyword) + " " + tokens[k].text + " given twice");
      slot = &tokens[k + 1].text;
    }

    Remembered& last = remembered_[kind];
    const bool sameLength = last.known && last.length == *length;
    ScanPart part;
    // TDI, MASK, SMASK: as given, else the previous statement's of the same length, else (a new
    // length) all ones for the masks, while TDI must then be given.
    const auto take = [&](int index, const ScanValue& previous, ScanValue& value, bool counts,
                          bool required) -> bool {
      // A given value is always parsed against this statement's length.
      if (given[index]) return Value(keyword, kNames[index], *given[index], *length, value);
      if (sameLength) {
        value = previous;
        // Only non-empty values are counted, and MASK and SMASK only when the previous one was not
        // all ones.
        if (counts && value.Length() > 0) ++out_.counts.valuesCarried;
        return true;
      }
      if (required && *length > 0) {
        return Refuse(std::string(keyword) + " of a new length " + std::to_string(*length) +
                      " without TDI");
      }
      // A new length without a given value gives all-ones masks, and, only for length 0, an empty
      // TDI.
      value = required ? ScanValue::Zeros(*length) : ScanValue::Ones(*length);
      return true;
    };
    if (!take(0, last.tdi, part.tdi, true, true)) return std::nullopt;
    if (!take(2, last.mask, part.mask, !last.mask.IsAllOnes(), false)) return std::nullopt;
    if (!take(3, last.smask, part.smask, !last.smask.IsAllOnes(), false)) return std::nullopt;
    // TDO is never carried forward: without it the statement compares nothing.
    if (given[1]) {
      part.hasTdo = true;
      if (!Value(keyword, kNames[1], *given[1], *length, part.tdo)) return std::nullopt;
    }
    // Remembered only once every value has been read.
    last = {true, *length, part.tdi, part.mask, part.smask};
    return part;
  }

  std::nullopt_t Fail(std::string reason) {
    reason_ = std::move(reason);
    return std::nullopt;
  }

  bool ScanStatement(const SvfItem& item, ScanKind kind) {
    std::optional<ScanPart> part = ReadScan(item, kind);
    if (!part) return false;
    if (kind != Sir && kind != Sdr) {
      // Headers and trailers only update their part; they emit nothing until the next SIR or SDR.
      frames_[kind] = std::move(*part);
      return true;
    }
    const bool instruction = kind == Sir;
    // Header bits are shifted first: they are the low bits of the whole scan.
    const ScanPart* parts[3] = {&frames_[instruction ? Hir : Hdr], &*part,
                                &frames_[instruction ? Tir : Tdr]};
    size_t total = 0;
    bool anyTdo = false;
    for (const ScanPart* p : parts) {
      total += p->tdi.Length();
      // A part of length 0 adds no TDO even when it gave one.
      anyTdo = anyTdo || (p->hasTdo && p->tdi.Length() > 0);
    }
    // A scan of length 0 after framing has nothing to shift and is refused.
    if (total == 0) return Refuse(item.text + " of length 0");
    if (total > options_.maxScanBits) {
      return Refuse(item.text + " with its header and trailer longer than " +
                    std::to_string(options_.maxScanBits) + " bits");
    }
    Operation operation;
    operation.kind = OperationKind::Scan;
    operation.line = item.line;
    Scan& scan = operation.scan;
    scan.instruction = instruction;
    scan.hasTdo = anyTdo;
    for (const ScanPart* p : parts) {
      const size_t length = p->tdi.Length();
      if (length == 0) continue;
      // The header fills the lowest bits, then the body, then the trailer. With HIR 2, SIR 5, TIR
      // 1: body bit 0 becomes scan bit 2, and the trailer bit becomes bit 7.
      scan.tdi.Append(p->tdi);
      scan.smask.Append(p->smask);
      // Without TDO in any part, tdo and mask stay empty and hasTdo is false.
      if (!anyTdo) continue;
      // A part without TDO is shifted but not compared.
      scan.tdo.Append(p->hasTdo ? p->tdo : ScanValue::Zeros(length));
      scan.mask.Append(p->hasTdo ? p->mask : ScanValue::Zeros(length));
    }
    if (parts[0]->tdi.Length() > 0 || parts[2]->tdi.Length() > 0) ++out_.counts.headersFolded;
    out_.operations.push_back(std::move(operation));
    return true;
  }

  ConvertOptions options_;
  Conversion out_;
  std::string reason_;
  Remembered remembered_[kScanKinds];
  ScanPart frames_[kScanKinds];  // the present HIR, TIR, HDR, TDR
  uint8_t runState_ = TapIdle;
  // Empty until a RUNTEST gives ENDSTATE.
  std::optional<uint8_t> endState_;
};

}  // namespace

std::optional<uint8_t> TapStateCode(std::string_view name) {
  // The position in kTapStateNames is the code. The match is exact, so a name must be upper-case.
  const auto found = std::find(kTapStateNames.begin(), kTapStateNames.end(), name);
  if (found == kTapStateNames.end()) return std::nullopt;
  return static_cast<uint8_t>(found - kTapStateNames.begin());
}

std::optional<double> ParseSvfReal(std::string_view text) {
  // Only one leading "+" is dropped. A sign left after that is refused here, because from_chars
  // would take a "-".
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Rejects text that parses to infinity or NaN, such as "inf".
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

Conversion ConvertSvf(const std::vector<SvfItem>& items, const ConvertOptions& options) {
  return Converter(options).Run(items);
}
