/*
 * Effect-file lines are judged by running them through the SVF translation. When the translation
 * refuses a line, the reason is the quoted line, plus a hint when VendorForm recognises a form
 * that updater-svfprep rewrites. When it accepts a line, the line is still refused if its record
 * or its pending data block holds a character that is not a hex digit. ContinuesOnNextLine
 * supplies the multi-line state that callers pass back in.
 */
#include "managers/effectcheck.h"

#include <algorithm>
#include <array>

#include "hex/hex.h"
#include "managers/svf.h"
#include "managers/text.h"

namespace {

constexpr std::string_view kPrepare =
    ", as vendor tools write SVF; prepare the file with updater-svfprep";

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The word at the start of the text: up to a blank, "(" or ";".
std::string_view FirstWord(std::string_view text) {
  const auto end = std::find_if(text.begin(), text.end(),
                                [](char c) { return IsBlank(c) || c == ';' || c == '('; });
  return text.substr(0, static_cast<size_t>(end - text.begin()));
}

bool IsTapStateName(std::string_view word) {
  return std::find(kTapStateNames.begin(), kTapStateNames.end(), word) != kTapStateNames.end();
}

// What a line the translation refused is, when it is a form updater-svfprep rewrites.
std::optional<std::string> VendorForm(std::string_view line, bool continuing) {
  const std::string statement = TrimLeft(line);
  // A continued line is named as such before any keyword is looked at.
  if (continuing) return "the rest of a statement written over several lines";
  if (ContinuesOnNextLine(line, false)) return "a statement written over several lines";
  if (statement.starts_with("!")) return "a \"!\" comment";
  const std::string_view written = FirstWord(statement);
  const std::string keyword = Upper(written);
  constexpr std::array<std::string_view, 12> kStatements = {
      "TRST", "ENDIR", "ENDDR", "STATE", "RUNTEST", "SIR",
      "SDR",  "HIR",   "TIR",   "HDR",   "TDR",     "FREQUENCY"};
  const bool known =
      std::find(kStatements.begin(), kStatements.end(), keyword) != kStatements.end();
  // Only the twelve listed keywords count here: "sir" is named as lower case, while an unknown
  // word gets no hint.
  if (known && written != keyword) return "a keyword in lower case";
  if (keyword == "HIR" || keyword == "TIR" || keyword == "HDR" || keyword == "TDR") {
    return "a header or trailer statement (" + keyword + ")";
  }
  if (keyword == "FREQUENCY") return "a FREQUENCY statement";
  if (keyword == "RUNTEST") {
    // The text after the keyword, upper-cased. "SEC" anywhere in it, or a first word found in
    // kTapStateNames, selects a hint.
    const std::string rest = Upper(statement.substr(written.size()));
    if (rest.find("SEC") != std::string::npos) return "a RUNTEST in seconds";
    const std::string next(FirstWord(TrimLeft(rest)));
    if (IsTapStateName(next) || rest.find("ENDSTATE") != std::string::npos ||
        rest.find("MAXIMUM") != std::string::npos) {
      return "a RUNTEST with a state or a longest time";
    }
  }
  return std::nullopt;
}

}  // namespace

bool ContinuesOnNextLine(std::string_view line, bool continuing) {
  // Any ";" ends the statement on this line, whether it began here or earlier. The keyword test is
  // case-sensitive, so a lower-case "sir" without ";" does not count as continuing.
  if (line.find(';') != std::string_view::npos) return false;
  if (continuing) return true;
  const std::string statement = TrimLeft(line);
  return statement.starts_with("STATE") || statement.starts_with("SIR") ||
         statement.starts_with("SDR");
}

std::optional<std::string> EffectLineProblem(std::string_view line, bool continuing) {
  SvfStatement statement;
  const std::string record = TranslateLine(line, statement);
  if (record == kTranslateError) {
    std::string reason = QuotedLine(line);
    if (const auto form = VendorForm(line, continuing))
      reason += ": " + *form + std::string(kPrepare);
    return reason;
  }
  // The record's own characters, then the data block that follows it.
  const std::string_view sent[] = {
      std::string_view(record).substr(std::min<size_t>(1, record.size())),
      statement.DataPending ? std::string_view(statement.Tdi) : std::string_view()};
  for (const std::string_view text : sent) {
    const auto bad = std::find_if(text.begin(), text.end(), [](char c) { return !IsHexDigit(c); });
    if (bad != text.end()) {
      return QuotedLine(line) + ": what it sends would carry " + ShownCharacter(*bad) +
             ", which is not a hex digit";
    }
  }
  return std::nullopt;
}
