#pragma once
// Reading the program's 8-bit text files (scripts, HEX files) whole.

#include <string>
#include <vector>

// Replaces `lines` by the lines of the file at `path`, split at CR LF, LF or a lone CR; a last
// line without a line end is a line too. Gives false, leaving `lines` empty, when the file
// cannot be opened or read (a missing file, a folder, no permission).
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Splits text the same way.
std::vector<std::string> SplitLines(const std::string& text);
