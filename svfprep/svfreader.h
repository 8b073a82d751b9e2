#pragma once
// Reading standard SVF text into comments and statements, before any meaning is given to them.
//
// Statements end at ";" whatever the line breaks; "!" and "//" start a comment that runs to the
// end of the line; any character of code 32 or less separates words, inside parentheses too,
// where it is dropped. Lines end at CR LF, LF or a lone CR, as the program reads its own files.
// Pure text processing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Why a file cannot be taken, and where.
struct Refusal {
  int line = 0;  // 1-based line of the input
  std::string reason;
};

// One token of a statement: a word (upper-cased) or the contents of a parenthesised value
// (every blank and line break removed, characters otherwise as written).
struct SvfToken {
  bool isValue = false;
  std::string text;
};

struct SvfItem {
  enum class Kind : uint8_t { Comment, Statement };
  Kind kind = Kind::Comment;
  int line = 0;      // where the comment or the statement's keyword stands
  int endLine = 0;   // where the statement's ";" stands; the line itself for a comment
  std::string text;  // a comment's text after "!" or "//"; a statement's keyword, upper-cased
  std::vector<SvfToken> tokens;  // a statement's words and values after the keyword
};

struct SvfReading {
  std::vector<SvfItem> items;      // in the order they end: a comment met inside a statement
                                   // comes before that statement
  std::optional<Refusal> refusal;  // set when the text is not SVF; items are then partial
};

// Reads the lines of an SVF file (line 1 first) as SplitLines gives them, a byte-order mark gone.
SvfReading ReadSvf(const std::vector<std::string>& lines);
// Reads a whole SVF text, split like the program's own files.
SvfReading ReadSvfText(const std::string& text);
