// Fuzz target for the effect-file translator: TranslateLine on an arbitrary line, then
// CheckScanReply on arbitrary replies and on replies built the way the device builds them, and
// the digit-pair routines the translator uses.
//
// Input: a statement line and up to four replies, each a string ended by a backslash and
// another character (FuzzedDataProvider's ConsumeRandomLengthString; a doubled backslash stands
// for one), so a seed reads as "SIR 8 TDI (FE) TDO (01);\<newline>reply\<newline>"; the numbers
// that steer the built replies are taken from the end.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "hex/hex.h"
#include "managers/svf.h"
#include "managers/text.h"

namespace {

constexpr size_t kMaxReplies = 4;

bool IsDigits(std::string_view text) {
  return text.find_first_not_of(kDigits) == std::string_view::npos;
}

bool SameFields(const SvfStatement& a, const SvfStatement& b) {
  return a.BitLength == b.BitLength && a.RecordType == b.RecordType && a.Tdi == b.Tdi &&
         a.Tdo == b.Tdo && a.Mask == b.Mask && a.Smask == b.Smask && a.DataPending == b.DataPending;
}

bool HasLowerCase(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

void CheckPreparedValue(std::string_view value, std::string_view what) {
  Require(value.size() % 2 == 0, what);
  Require(!HasLowerCase(value), what);
}

// What every result of TranslateLine must look like, and the fields it leaves behind.
void CheckTranslation(const std::string& result, const SvfStatement& statement) {
  if (result.empty() || result == kTranslateError) {
    Require(SameFields(statement, SvfStatement{}), "no record leaves no working fields behind");
    return;
  }
  // A record: whole digit pairs, a RECLEN that counts them all, a checksum that completes the
  // sum to 0, as the device checks it.
  Require(result[0] == ':' && result.size() >= 11 && result.size() % 2 == 1,
          "a record is \":\" and whole digit pairs");
  const std::string_view data = std::string_view(result).substr(9, result.size() - 11);
  Require(PairAt(result, 1) * 2 == data.size(), "RECLEN counts every data byte of the record");
  Require(PairSum(std::string_view(result).substr(1)) == 0, "a record sums to 0 modulo 256");
  const unsigned type = PairAt(result, 7);
  const uint16_t offset = HexToWord(std::string_view(result).substr(3));

  if (type == kRecordRunTest || type == kRecordState || type == kRecordEndIr ||
      type == kRecordEndDr) {
    Require(SameFields(statement, SvfStatement{}), "only a scan sets the working fields");
    Require(offset == 0, "a record of a simple statement has load offset 0");
    return;
  }
  const unsigned kind = type & 0x0F;
  Require(kind == kRecordSir || kind == kRecordSdr, "a record's type is one of the six");
  Require(type == static_cast<unsigned>(statement.RecordType & 0xFF),
          "a scan record carries RecordType");
  Require(statement.BitLength >= 0 && statement.BitLength <= 512 && offset == statement.BitLength,
          "a scan record's load offset is its length of at most 512 bits");
  Require(((type & kFlagReadBack) != 0) == !statement.Tdo.empty(),
          "the read-back flag is set exactly when the statement gives a TDO");
  CheckPreparedValue(statement.Tdo, "TDO is prepared: whole pairs, upper case");
  CheckPreparedValue(statement.Mask, "MASK is prepared: whole pairs, upper case");
  CheckPreparedValue(statement.Smask, "SMASK is prepared: whole pairs, upper case");
  CheckPreparedValue(statement.Tdi, "TDI is prepared: whole pairs, upper case");

  if (kind == kRecordSir) {
    Require((type & kFlagRepeat) == 0 && !statement.DataPending && data == statement.Tdi,
            "an instruction scan carries its TDI in the record");
    return;
  }
  if (type & kFlagRepeat) {
    char digit = 0;
    Require(!statement.DataPending && data.size() == 2 && data[0] == data[1] &&
                UniformDigit(statement.Tdi, digit) && digit == data[0],
            "a repeat record carries the one repeated digit twice");
    return;
  }
  const std::string& block = statement.Tdi;
  Require(statement.DataPending && block.size() >= 4 && block.size() <= 255,
          "a data block announces at most 255 characters: its digits and their sum");
  Require(data == ByteToHex(static_cast<unsigned>(block.size())),
          "the record announces the data block's length");
  Require(PairSum(std::string_view(block).substr(0, block.size() - 2)) ==
              PairAt(block, block.size() - 2),
          "the data block ends with the sum of its bytes");
}

// Translating a line again gives the same record and fields (the manager does so when the device
// asks for a record once more), whatever an earlier statement left behind.
void CheckRepeatable(std::string_view line, const std::string& result,
                     const SvfStatement& statement) {
  SvfStatement dirty;
  dirty.BitLength = 7;
  dirty.RecordType = 0xFF;
  dirty.Tdi = "12";
  dirty.Tdo = "34";
  dirty.Mask = "56";
  dirty.Smask = "78";
  dirty.DataPending = true;
  const std::string again = TranslateLine(line, dirty);
  Require(again == result && SameFields(dirty, statement),
          "translating a line again gives the same record and fields");
}

// Blanks in front of a statement do not matter, nor do blanks or a "//" comment after the ";"
// of a record. Anything else there refuses the line (it would be a statement left unsent),
// unless the line ends in a comment already, which takes it in.
void CheckSurroundings(std::string_view line, const std::string& result,
                       const SvfStatement& statement, std::string_view suffix) {
  SvfStatement indented;
  Require(TranslateLine("\t \x01" + std::string(line), indented) == result &&
              SameFields(indented, statement),
          "blanks in front of a statement do not change it");
  if (result.empty() || result == kTranslateError) return;
  SvfStatement extended;
  const std::string again = TranslateLine(std::string(line) + std::string(suffix), extended);
  const auto text = std::find_if_not(suffix.begin(), suffix.end(), IsBlank);
  const bool harmless =
      text == suffix.end() || std::string_view(text, suffix.end()).starts_with("//");
  if (harmless) {
    Require(again == result && SameFields(extended, statement),
            "blanks or a comment after the \";\" of a statement change nothing");
  } else if (line.find("//") == std::string_view::npos) {
    Require(again == kTranslateError, "a statement's \";\" is followed by nothing else");
  } else if (again != kTranslateError) {
    Require(again == result && SameFields(extended, statement),
            "a comment at the end of a line takes in what follows it");
  }
}

// A reply of any text: never read outside it; a reply of one character holds no sum (two can:
// ESC "0" decodes to "00", the sum of no data); the expected bits change only when the sum is
// good and a mask is applied.
void CheckAnyReply(std::string_view reply, const SvfStatement& statement) {
  SvfStatement checked = statement;
  const ScanCheck check = CheckScanReply(reply, checked);
  if (reply.size() < 2) Require(!check.sumGood, "a reply without a sum is damaged");
  if (!check.sumGood || statement.Mask.empty()) {
    Require(checked.Tdo == statement.Tdo, "TDO is masked only after a good sum");
  }
}

// Escapes the text the way the device may: ESC ESC for "1B", ESC "0" for "00", and a stray ESC
// before another character, which the decoder drops. `choice` picks which occurrences.
std::string Escape(std::string_view text, FuzzedDataProvider& in) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view pair = text.substr(i, 2);
    const int choice = in.ConsumeIntegralInRange(0, 3);
    if (choice == 1 && pair == "1B") {
      out += "\x1b\x1b";
      ++i;
    } else if (choice == 1 && pair == "00") {
      out +=
          "\x1b"
          "0";
      ++i;
    } else if (choice == 2 && text[i] != '0') {
      out += kEsc;  // a lone ESC before any other character is dropped
      out += text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// A reply built from the expected bits, some digits changed, with its sum (good or not) and in
// the device's escaping: the verdict must follow from the digits alone.
void CheckBuiltReply(const SvfStatement& statement, FuzzedDataProvider& in) {
  if (statement.Tdo.empty() || !IsDigits(statement.Tdo) || !IsDigits(statement.Mask)) return;
  std::string captured = statement.Tdo;
  const int changes = in.ConsumeIntegralInRange(0, 3);
  for (int k = 0; k < changes; ++k) {
    const size_t at = in.ConsumeIntegralInRange<size_t>(0, captured.size() - 1);
    captured[at] = kDigits[in.ConsumeIntegralInRange<size_t>(0, 15)];
  }
  const bool masked = !statement.Mask.empty() && statement.Mask.size() == captured.size();
  bool expectMatch = true;
  for (size_t i = 0; i < captured.size(); ++i) {
    const int mask = masked ? HexValue(statement.Mask[i]) : 0xF;
    expectMatch &= (HexValue(captured[i]) & mask) == (HexValue(statement.Tdo[i]) & mask);
  }
  const unsigned sumError = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 255) : 0;
  const std::string body = captured + ByteToHex(PairSum(captured) + sumError);
  const std::string reply = Escape(body, in) + kEsc + ".";

  SvfStatement checked = statement;
  const ScanCheck check = CheckScanReply(reply, checked);
  Require(check.sumGood == (sumError == 0), "the reply's sum is good exactly when it is right");
  if (check.sumGood) {
    Require(check.match == expectMatch,
            "the scan matches exactly when the bits agree under the mask");
  }
}

void CheckDigitRoutines(std::string_view a, std::string_view b) {
  const std::string reversed = ReverseBytes(a);
  Require(reversed.size() == a.size() && ReverseBytes(reversed) == a,
          "ReverseBytes keeps the length and undoes itself");
  if (a.size() % 2 == 0) {
    for (size_t k = 0; k < a.size(); k += 2) {
      Require(reversed.compare(k, 2, a, a.size() - k - 2, 2) == 0,
              "ReverseBytes reverses the order of the digit pairs");
    }
  }

  std::string target(b);
  AndMask(a, target);
  if (a.size() != b.size()) {
    Require(target == b, "AndMask leaves a target of another length alone");
  } else {
    for (size_t i = 0; i < b.size(); ++i) {
      Require(target[i] == HexDigit(HexValue(a[i]) & HexValue(b[i])),
              "AndMask ands digit by digit");
    }
  }

  char digit = '?';
  const bool uniform = UniformDigit(a, digit);
  Require(uniform == (!a.empty() && a.find_first_not_of(a.front()) == std::string_view::npos),
          "UniformDigit tells whether one character repeats");
  if (uniform) Require(digit == a.front(), "UniformDigit gives the repeated character");

  std::string summed(a);
  AppendChecksum(summed);
  Require(summed.size() == a.size() + 2 && summed.compare(0, a.size(), a) == 0 &&
              PairAt(summed, a.size()) == PairSum(a),
          "AppendChecksum appends the sum of the whole pairs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string line = in.ConsumeRandomLengthString(1024);
  SvfStatement statement;
  const std::string result = TranslateLine(line, statement);
  CheckTranslation(result, statement);
  CheckRepeatable(line, result, statement);

  std::vector<std::string> replies;
  for (size_t k = 0; k < kMaxReplies && in.remaining_bytes() > 0; ++k) {
    replies.push_back(in.ConsumeRandomLengthString(1024));
    CheckAnyReply(replies.back(), statement);
  }
  CheckBuiltReply(statement, in);
  const std::string other = replies.empty() ? std::string() : replies.front();
  CheckSurroundings(line, result, statement, other);
  CheckDigitRoutines(line, other);
  return 0;
}
