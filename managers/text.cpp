#include "managers/text.h"

#include "managers/showntext.h"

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
  std::string text = "\"" + ShownText(line.substr(0, kShownChars));
  if (line.size() > kShownChars) text += "...";
  return text + "\"";
}

std::string ShownCharacter(char c) {
  if (c == ' ') return "a blank";
  if (c == '\0') return "a NUL";
  return "\"" + ShownText(std::string_view(&c, 1)) + "\"";
}

std::string WithDetail(std::string_view message, std::string_view detail) {
  std::string text(message);
  if (!detail.empty()) text.append(": ").append(detail);
  return text;
}
