#pragma once
// Text helpers shared by the script-line reader, the managers and everything that shows a line
// or a character to the operator: trimming as the script reads it, and the shapes a line, a
// character or a detail take in a message. Plain C++, no state.

#include <string>
#include <string_view>

// Characters of code 0 to 32 count as blanks wherever lines and arguments are trimmed.
inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);

// A line shown in a detail: in double quotes, cut after 60 characters with "..." (scan values
// run to hundreds), control characters escaped (showntext.h).
std::string QuotedLine(std::string_view line);
// One character of a line shown in a detail: "G" in double quotes, "a blank", "a NUL", or the
// escape of another control character in double quotes ("\e").
std::string ShownCharacter(char c);
// How a message and its detail read together on one line: "message: detail", or the message
// alone when there is no detail.
std::string WithDetail(std::string_view message, std::string_view detail);
