#pragma once
// Text helpers shared by the script-line reader, the managers and everything that shows a line
// or a character to the operator: trimming as the script reads it, and the shapes a line, a
// character or a detail take in a message. Plain C++, no state.

#include <optional>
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
// The first byte of the line that is not printable text, named for a detail: "byte EF at column
// 1", its code in two upper-case hex digits and its column counted from 1. The files are 8-bit
// ASCII text, so a control character (00-1F but TAB, which reads as a blank, and 7F) and every
// byte from 80 up count: a quoted line holding one may look right while it is not (an A0 shows
// as a blank, a byte-order mark not at all). Nothing for a line of printable text.
std::optional<std::string> UnprintableByte(std::string_view line);
// A refused script line in a detail, from the line as the file holds it: trimmed as the script
// reads it and quoted (QuotedLine), followed by " holds byte A0 at column 13" when the trimmed
// line holds a byte that is not printable, its column counted in the line as the file holds it.
std::string RefusedScriptLine(std::string_view fileLine);
// One character of a line shown in a detail: "G" in double quotes, "a blank", "a NUL", or the
// escape of another control character in double quotes ("\e").
std::string ShownCharacter(char c);
// How a message and its detail read together on one line: "message: detail", or the message
// alone when there is no detail.
std::string WithDetail(std::string_view message, std::string_view detail);
