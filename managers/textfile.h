#pragma once
// Reading the program's 8-bit text files (scripts, HEX files, effect files) whole: the one reader
// of every file a run reads, and of the files updater-svfprep checks for a run.

#include <cstdint>
#include <string>
#include <vector>

enum class TextFileRead : uint8_t {
  Read,        // the lines are there
  Missing,     // nothing at the path, or no file (a folder)
  Unreadable,  // a file that cannot be opened or read (no permission, a read error)
};

// Replaces `lines` by the lines of the file at `path`, split at CR LF, LF or a lone CR; a last
// line without a line end is a line too, and a file that ends with a line end has no empty line
// after it. `lines` is left empty unless the file was read.
TextFileRead ReadTextFile(const std::string& path, std::vector<std::string>& lines);

// The same, for callers to whom a missing and an unreadable file are one: false unless read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Splits text the same way.
std::vector<std::string> SplitLines(const std::string& text);
