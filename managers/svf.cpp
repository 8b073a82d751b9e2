#include "managers/svf.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "hex/hex.h"
#include "managers/text.h"

namespace {

// What is left of the line being read.
class Rest {
 public:
  explicit Rest(std::string_view text) : text_(text) {}

  bool Empty() const { return text_.empty(); }
  char Front() const { return text_.front(); }
  bool StartsWith(std::string_view word) const { return text_.starts_with(word); }
  // Removes the word when the rest begins with it.
  bool Take(std::string_view word) {
    if (!StartsWith(word)) return false;
    text_.remove_prefix(word.size());
    return true;
  }
  // Removes up to n characters, whatever they are.
  void Remove(size_t n) { text_.remove_prefix(std::min(n, text_.size())); }
  std::string_view Text() const { return text_; }
  void SkipBlanks() {
    while (!text_.empty() && IsBlank(text_.front())) text_.remove_prefix(1);
  }
  // Everything before the next blank, removed, the blank left in place. Empty when no blank
  // follows on the line: a number must be followed by a blank.
  std::string_view TakeUntilBlank() {
    const auto blank = std::find_if(text_.begin(), text_.end(), IsBlank);
    if (blank == text_.end()) return {};
    const auto word = text_.substr(0, static_cast<size_t>(blank - text_.begin()));
    text_.remove_prefix(word.size());
    return word;
  }
  // Everything before the first ")", removed with the ")". Nothing, and nothing removed, when
  // no ")" follows.
  std::optional<std::string_view> TakeUntilClosingParenthesis() {
    const size_t close = text_.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    const auto value = text_.substr(0, close);
    text_.remove_prefix(close + 1);
    return value;
  }

 private:
  std::string_view text_;
};

const std::string kError(kTranslateError);

// The plain sum modulo 256 of the bytes written by the whole digit pairs of the text.
unsigned PairSum(std::string_view digits) {
  unsigned sum = 0;
  for (size_t p = 0; p + 1 < digits.size(); p += 2) {
    sum += static_cast<unsigned>(HexValue(digits[p]) * 16 + HexValue(digits[p + 1]));
  }
  return sum % 256;
}

// A decimal whole number written with digits only, from 0 to max.
std::optional<uint32_t> DecimalUpTo(std::string_view text, uint32_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string Nothing(Rest&, SvfStatement&) {
  return {};
}

// ENDIR and ENDDR know their own pause state, RESET and IDLE; IDLE is taken as any four
// characters, so the other register's pause state leaves "USE" before the ";" and fails.
struct EndStateStatement {
  uint8_t type;
  TapState pause;
};
constexpr EndStateStatement kEndIr{kRecordEndIr, TapIrPause};
constexpr EndStateStatement kEndDr{kRecordEndDr, TapDrPause};

std::string EndState(Rest& rest, const EndStateStatement& statement) {
  rest.SkipBlanks();
  TapState code = TapIdle;
  if (rest.Take(kTapStateNames[statement.pause])) {
    code = statement.pause;
  } else if (rest.Take(kTapStateNames[TapReset])) {
    code = TapReset;
  } else {
    rest.Remove(4);
  }
  rest.SkipBlanks();
  if (!rest.StartsWith(";")) return kError;
  return MakeHexRecord(statement.type, 0, ByteToHex(code));
}
std::string EndIr(Rest& rest, SvfStatement&) {
  return EndState(rest, kEndIr);
}
std::string EndDr(Rest& rest, SvfStatement&) {
  return EndState(rest, kEndDr);
}

std::string StatePath(Rest& rest, SvfStatement&) {
  rest.SkipBlanks();
  std::string codes;
  while (!rest.Empty()) {
    const auto state = std::find_if(kTapStateNames.begin(), kTapStateNames.end(),
                                    [&](std::string_view name) { return rest.StartsWith(name); });
    if (state == kTapStateNames.end()) {
      // "STATE;" names no state to go to.
      return rest.StartsWith(";") && !codes.empty() ? MakeHexRecord(kRecordState, 0, codes)
                                                    : kError;
    }
    rest.Remove(state->size());
    codes += ByteToHex(static_cast<unsigned>(state - kTapStateNames.begin()));
    rest.SkipBlanks();
  }
  return kError;  // no ";" on the line: sending nothing would silently drop a shift
}

// Only "RUNTEST count TCK;" is accepted.
std::string RunTest(Rest& rest, SvfStatement&) {
  rest.SkipBlanks();
  const auto count = DecimalUpTo(rest.TakeUntilBlank(), kMaxRunTestCount);
  rest.SkipBlanks();
  if (!count || !rest.Take("TCK")) return kError;
  rest.SkipBlanks();
  if (!rest.StartsWith(";")) return kError;
  return MakeHexRecord(kRecordRunTest, 0, LongToHex(*count));
}

// The one-byte RECLEN of a record counts at most 255 bytes.
constexpr size_t kMaxRecordDigits = 2 * 255;
// The data block's length goes out as one byte counting its characters.
constexpr size_t kMaxDataBlockChars = 255;

// The character after SIR/SDR: "S" opens a scan split over several lines, "C" continues it,
// "E" closes it; anything else (normally the blank) is a whole scan.
int SuffixFlags(char suffix) {
  switch (suffix) {
    case 'C': return 0;
    case 'E': return kFlagScanEnds;
    case 'S': return kFlagScanBegins;
    default: return kFlagScanBegins | kFlagScanEnds;
  }
}

struct ScanParameter {
  std::string_view word;
  std::string SvfStatement::*value;
};
// Tested in this order; a later occurrence replaces an earlier one.
constexpr ScanParameter kScanParameters[] = {
    {"TDI", &SvfStatement::Tdi},
    {"TDO", &SvfStatement::Tdo},
    {"MASK", &SvfStatement::Mask},
    {"SMASK", &SvfStatement::Smask},
};

// Upper case, byte order reversed for the device; an odd count of digits gets its leading "0".
void Prepare(std::string& value) {
  if (value.size() % 2 != 0) value.insert(value.begin(), '0');
  for (char& c : value) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  value = ReverseBytes(value);
}

bool IsValueDigit(char c) {
  return IsHexDigit(c) || (c >= 'a' && c <= 'f');
}

// Whether a value as written fits the scan: no more digits than the whole bytes the device
// shifts for it, and none of the bits at or above the length set. Shorter values are fine (tools
// write the fewest digits a value needs, or two a byte). A value cut or padded to the length would
// shift other bits than the file says. Values with other characters than digits pass here: those
// of TDI are refused with what they would send (effectcheck.h), those of TDO, MASK and SMASK at
// their statement.
bool FitsScan(std::string_view value, uint32_t bits) {
  if (!std::all_of(value.begin(), value.end(), IsValueDigit)) return true;
  if (value.size() > 2 * ((size_t{bits} + 7) / 8)) return false;
  for (size_t k = 0; k < value.size(); ++k) {  // k: the digit's place, from the last
    const size_t low = 4 * k;                    // its lowest bit
    const int allowed = low >= bits ? 0 : low + 4 <= bits ? 0xF : (1 << (bits - low)) - 1;
    char digit = value[value.size() - 1 - k];
    if (digit >= 'a') digit = static_cast<char>(digit - 'a' + 'A');
    if ((HexValue(digit) & ~allowed) != 0) return false;
  }
  return true;
}

std::string FinishScan(SvfStatement& statement, uint8_t type) {
  for (const ScanParameter& parameter : kScanParameters) Prepare(statement.*parameter.value);
  if (!statement.Smask.empty()) AndMask(statement.Smask, statement.Tdi);
  if (!statement.Tdo.empty()) statement.RecordType |= kFlagReadBack;
  const auto offset = static_cast<uint16_t>(statement.BitLength);

  if (type == kRecordSir) {
    if (statement.Tdi.size() > kMaxRecordDigits) return kError;
    return MakeHexRecord(static_cast<uint8_t>(statement.RecordType), offset, statement.Tdi);
  }
  if (statement.Tdi.empty()) return kError;  // a data scan must say what it shifts in
  char digit = 0;
  if (UniformDigit(statement.Tdi, digit)) {
    statement.RecordType |= kFlagRepeat;
    return MakeHexRecord(static_cast<uint8_t>(statement.RecordType), offset,
                         std::string{digit, digit});
  }
  AppendChecksum(statement.Tdi);
  if (statement.Tdi.size() > kMaxDataBlockChars) return kError;
  statement.DataPending = true;
  return MakeHexRecord(static_cast<uint8_t>(statement.RecordType), offset,
                       ByteToHex(static_cast<unsigned>(statement.Tdi.size())));
}

std::string Scan(Rest& rest, SvfStatement& statement, uint8_t type) {
  if (rest.Empty()) return kError;
  statement.RecordType = type | SuffixFlags(rest.Front());
  rest.Remove(1);
  rest.SkipBlanks();
  const auto bits = DecimalUpTo(rest.TakeUntilBlank(), kMaxScanBits);
  if (!bits || *bits == 0) return kError;  // a scan of no bits shifts nothing the file can mean
  statement.BitLength = static_cast<int32_t>(*bits);
  rest.SkipBlanks();
  bool given[std::size(kScanParameters)] = {};
  while (!rest.Empty()) {
    const auto parameter =
        std::find_if(std::begin(kScanParameters), std::end(kScanParameters),
                     [&](const ScanParameter& p) { return rest.StartsWith(p.word); });
    if (parameter != std::end(kScanParameters)) {
      // Twice in one statement, one of the two values would be lost without a word.
      bool& seen = given[parameter - std::begin(kScanParameters)];
      if (seen) return kError;
      seen = true;
      rest.Remove(parameter->word.size());
      rest.SkipBlanks();
      rest.Remove(1);  // the opening parenthesis, whatever it is
      // A value cut short, as in "TDO (;", must not pass for a statement without that value.
      const auto value = rest.TakeUntilClosingParenthesis();
      if (!value || !FitsScan(*value, *bits)) return kError;
      // Not sent, only compared or applied: a character that is no digit would read as 0.
      const bool sent = parameter->value == &SvfStatement::Tdi;
      if (!sent && !std::all_of(value->begin(), value->end(), IsValueDigit)) return kError;
      statement.*parameter->value = std::string(*value);
    } else if (rest.StartsWith(";")) {
      return FinishScan(statement, type);
    } else {
      return kError;
    }
    rest.SkipBlanks();
  }
  return kError;  // no ";" on the line: sending nothing would silently drop a shift
}
std::string Sir(Rest& rest, SvfStatement& statement) {
  return Scan(rest, statement, kRecordSir);
}
std::string Sdr(Rest& rest, SvfStatement& statement) {
  return Scan(rest, statement, kRecordSdr);
}

// After a statement's ";" only blanks or a "//" comment may stand: a second statement there would
// be dropped, and a PROM programmed without one of its shifts.
bool EndsAtSemicolon(std::string_view text) {
  const size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos) return true;  // TRST may go without its ";"
  Rest after(text.substr(semicolon + 1));
  after.SkipBlanks();
  return after.Empty() || after.StartsWith("//");
}

struct Keyword {
  std::string_view word;
  std::string (*translate)(Rest& rest, SvfStatement& statement);
};
// Tested in this order, each as a prefix of the line; anything else is an error.
constexpr Keyword kKeywords[] = {
    {"//", Nothing},      {"TRST", Nothing},    {"ENDIR", EndIr}, {"ENDDR", EndDr},
    {"STATE", StatePath}, {"RUNTEST", RunTest}, {"SIR", Sir},     {"SDR", Sdr},
};

}  // namespace

std::string TranslateLine(std::string_view line, SvfStatement& statement) {
  statement = SvfStatement{};
  Rest rest(line);
  rest.SkipBlanks();
  for (const Keyword& keyword : kKeywords) {
    if (!rest.Take(keyword.word)) continue;
    std::string result = keyword.translate(rest, statement);
    const bool comment = keyword.translate == Nothing && keyword.word == "//";
    if (result != kTranslateError && !comment && !EndsAtSemicolon(rest.Text())) result = kError;
    // Only a record leaves working fields behind for the replies to it.
    if (result.empty() || result == kTranslateError) statement = SvfStatement{};
    return result;
  }
  return kError;
}

ScanCheck CheckScanReply(std::string_view reply, SvfStatement& statement) {
  // The last character is never data: it is the "." of the terminating ESC ".".
  std::string data;
  size_t i = 0;
  while (i + 1 < reply.size()) {
    const char c = reply[i];
    if (c != kEsc) {
      data += c;
      ++i;
      continue;
    }
    const char next = reply[i + 1];
    if (next == kEsc) {
      data += "1B";
      i += 2;
    } else if (next == '0') {
      data += "00";
      i += 2;
    } else if (next == kAck) {
      break;
    } else {
      ++i;  // a lone ESC is dropped; the character after it is read on the next pass
    }
  }

  if (data.size() < 2) return {};
  const size_t sumAt = data.size() - 2;
  ScanCheck check;
  check.sumGood = PairSum(std::string_view(data).substr(0, sumAt)) ==
                  PairSum(std::string_view(data).substr(sumAt));
  if (!check.sumGood) return check;

  data.resize(sumAt);
  check.captured = data;
  if (!statement.Mask.empty()) {
    AndMask(statement.Mask, data);
    AndMask(statement.Mask, statement.Tdo);
  }
  check.match = data == statement.Tdo;
  return check;
}

std::string ScanMismatchDetail(std::string_view expectedTdo, std::string_view mask,
                               std::string_view captured) {
  const std::string expected = ReverseBytes(expectedTdo);
  const std::string read = ReverseBytes(captured);
  const std::string shownMask = ReverseBytes(mask);
  std::string detail = "TDO expected " + expected + ", read " + read + ", " +
                       (mask.empty() ? std::string("no MASK") : "MASK " + shownMask);
  if (read.size() != expected.size()) {
    return detail + ": " + std::to_string(read.size()) + " digits read for " +
           std::to_string(expected.size()) + " expected";
  }
  const bool masked = !mask.empty() && shownMask.size() == expected.size();
  std::vector<size_t> differing;  // bit numbers, lowest first
  for (size_t k = 0; k < expected.size(); ++k) {
    const size_t digit = expected.size() - 1 - k;  // from the last digit
    const int compared = masked ? HexValue(shownMask[digit]) : 0xF;
    const int bits = (HexValue(expected[digit]) ^ HexValue(read[digit])) & compared;
    for (size_t b = 0; b < 4; ++b) {
      if (bits & (1 << b)) differing.push_back(4 * k + b);
    }
  }
  // The device's reading of non-digits can differ from the text where the bits do not.
  if (differing.empty()) return detail;
  constexpr size_t kListedBits = 16;
  if (differing.size() > kListedBits) {
    return detail + ": " + std::to_string(differing.size()) + " bits differ, from bit " +
           std::to_string(differing.front()) + " to bit " + std::to_string(differing.back());
  }
  detail += differing.size() == 1 ? ": bit " : ": bits ";
  for (size_t k = 0; k < differing.size(); ++k) {
    if (k > 0) detail += ", ";
    detail += std::to_string(differing[k]);
  }
  return detail + (differing.size() == 1 ? " differs" : " differ");
}

std::string ReverseBytes(std::string_view value) {
  std::string reversed(value);
  const size_t n = reversed.size();
  for (size_t j = 0; j + 1 < n / 2; j += 2) {
    std::swap(reversed[j], reversed[n - j - 2]);
    std::swap(reversed[j + 1], reversed[n - j - 1]);
  }
  return reversed;
}

void AndMask(std::string_view mask, std::string& target) {
  if (mask.size() != target.size()) return;
  for (size_t k = 0; k < target.size(); ++k) {
    target[k] = HexDigit(HexValue(mask[k]) & HexValue(target[k]));
  }
}

bool UniformDigit(std::string_view value, char& digit) {
  if (value.empty()) return false;
  if (!std::all_of(value.begin(), value.end(), [&](char c) { return c == value.front(); })) {
    return false;
  }
  digit = value.front();
  return true;
}

void AppendChecksum(std::string& value) {
  value += ByteToHex(PairSum(value));
}
