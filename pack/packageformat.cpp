/*
 * Checks and quotes the entry names a package may hold.
 */
#include "pack/packageformat.h"

#include "managers/showntext.h"

std::string QuotedName(std::string_view name) {
  // A name of 250 characters shows its first 200 with "..." before the closing quote.
  return "\"" + ShownText(name.substr(0, 200)) + (name.size() > 200 ? "...\"" : "\"");
}

std::optional<std::string> EntryNameProblem(std::string_view name) {
  const std::string shown = QuotedName(name);
  if (name.empty()) return std::string("an empty name");
  if (name.find('\0') != std::string_view::npos) return "a name holding a NUL byte";
  if (name.front() == '/') return "an absolute name " + shown;
  if (name.find('\\') != std::string_view::npos) return "a name holding a backslash " + shown;
  size_t begin = 0;
  while (true) {
    const size_t end = name.find('/', begin);
    const std::string_view part =
        name.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    if (part == "..") return "a name leading out of the folder " + shown;
    // An empty part catches "a//b" and a trailing "a/".
    if (part.empty() || part == ".") return "a name with an empty or \".\" part " + shown;
    if (end == std::string_view::npos) return std::nullopt;
    begin = end + 1;
  }
}
