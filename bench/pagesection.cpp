/*
 * Keeps named sections of a shared page. WriteSection reads the whole page, then replaces one
 * section in place or appends it. Sections walks the page for every begin and end marker pair.
 * Both build markers from the same two prefixes, so a section written by one is found by the
 * other.
 */
#include "bench/pagesection.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kBegin = "<!-- begin ";
constexpr const char* kEnd = "<!-- end ";

// A page that does not exist reads as empty, so WriteSection then creates it holding only the
// section.
std::string ReadPage(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

bool WriteSection(const std::string& path, const std::string& name, const std::string& text) {
  std::string page = ReadPage(path);
  const std::string begin = kBegin + name + " -->\n";
  const std::string end = kEnd + name + " -->\n";
  const std::string section = begin + text + end;
  const size_t from = page.find(begin);
  // The end marker is searched only after the begin marker. A missing begin or end sends the
  // section to the page's end.
  const size_t to = from == std::string::npos ? from : page.find(end, from);
  if (to != std::string::npos) {
    page.replace(from, to + end.size() - from, section);
  } else {
    // Leaves one blank line before an appended section: "a" gets two newlines, "a\n" one, "a\n\n"
    // none, and an empty page none.
    if (!page.empty() && !page.ends_with("\n\n")) page += page.ends_with('\n') ? "\n" : "\n\n";
    page += section;
  }
  std::ofstream file(path, std::ios::binary);
  file << page;
  return static_cast<bool>(file);
}

std::string Sections(const std::string& path) {
  const std::string page = ReadPage(path);
  std::string sections;
  size_t from = 0;
  while ((from = page.find(kBegin, from)) != std::string::npos) {
    const size_t nameEnd = page.find(" -->\n", from);
    if (nameEnd == std::string::npos) break;
    // 11 is the length of kBegin, so the substring is the section's name.
    const std::string end = kEnd + page.substr(from + 11, nameEnd - from - 11) + " -->\n";
    const size_t to = page.find(end, nameEnd);
    // A begin marker with no matching end stops the scan, so later sections are not returned.
    if (to == std::string::npos) break;
    sections += "\n" + page.substr(from, to + end.size() - from);
    from = to + end.size();
  }
  return sections;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}
