#pragma once
// What every reader of a script agrees on: which lines are comments, and what a run says of a
// line no manager takes.

#include <string_view>

// Followed by the line number, counted from 1, comment lines included.
constexpr std::string_view kSyntaxError = "Syntax Error in script file line : ";

// A trimmed script line that is offered to no manager: an empty line, or one beginning with
// "rem".
inline bool IsComment(std::string_view trimmedLine) {
  return trimmedLine.empty() || trimmedLine.starts_with("rem");
}
