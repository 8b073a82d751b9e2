/*
 * Builds the pieces of operator messages from script lines and characters: blank trimming by
 * IsBlank, a quoted and shortened line, and the hex code and column of the first byte that is not
 * printable. RefusedScriptLine joins the last two, counting the column in the untrimmed line, and
 * WithDetail joins a message to such a detail.
 */
#include "managers/text.h"

#include "managers/showntext.h"

namespace {

// UnprintableByte for a line whose first character stands at `firstColumn`.
std::optional<std::string> UnprintableByteFrom(std::string_view line, size_t firstColumn) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    const bool printable = byte == '\t' || (byte >= 0x20 && byte < 0x7F);
    if (printable) continue;
    // The high and low nibble pick the two digits, so A0 gives "A0"; a byte at index 3 with
    // firstColumn 1 is reported at column 4.
    return std::string("byte ") + kDigits[byte >> 4] + kDigits[byte & 0x0F] + " at column " +
           std::to_string(firstColumn + i);
  }
  return std::nullopt;
}

}  // namespace

std::string TrimLeft(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  return std::string(text.substr(begin));
}

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string QuotedLine(std::string_view line) {
  constexpr size_t kShownChars = 60;
  // The 60 characters are counted before ShownText escapes them, and the "..." goes inside the
  // closing quote.
  std::string text = "\"" + ShownText(line.substr(0, kShownChars));
  if (line.size() > kShownChars) text += "...";
  return text + "\"";
}

std::optional<std::string> UnprintableByte(std::string_view line) {
  return UnprintableByteFrom(line, 1);
}

std::string RefusedScriptLine(std::string_view fileLine) {
  const std::string trimmed = Trim(fileLine);
  std::string detail = QuotedLine(trimmed);
  // Trimming takes blanks off the ends only: the trimmed line starts after the leading ones.
  const size_t leading = trimmed.empty() ? 0 : fileLine.size() - TrimLeft(fileLine).size();
  // Example: for "  RUN\xA0" leading is 2, so the trimmed line starts at column 3 and its byte at
  // index 3 is reported at column 6.
  if (const auto byte = UnprintableByteFrom(trimmed, leading + 1)) detail += " holds " + *byte;
  return detail;
}

std::string ShownCharacter(char c) {
  if (c == ' ') return "a blank";
  if (c == '\0') return "a NUL";
  // A blank and a NUL are named in words; every other character goes through ShownText.
  return "\"" + ShownText(std::string_view(&c, 1)) + "\"";
}

std::string WithDetail(std::string_view message, std::string_view detail) {
  std::string text(message);
  // An empty detail adds nothing, not even the colon.
  if (!detail.empty()) text.append(": ").append(detail);
  return text;
}
