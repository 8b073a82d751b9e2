#include "managers/textfile.h"

#include <cstdio>
#include <filesystem>
#include <memory>

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text, start, i - start);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text, start);
  return lines;
}

TextFileRead ReadTextFile(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return TextFileRead::Missing;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return TextFileRead::Unreadable;
  std::string text;
  char chunk[64 * 1024];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, n);
  if (std::ferror(file.get())) return TextFileRead::Unreadable;
  lines = SplitLines(text);
  return TextFileRead::Read;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  return ReadTextFile(path, lines) == TextFileRead::Read;
}
