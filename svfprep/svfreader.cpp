/*
 * Splits SVF lines into SvfItems with a character-level state machine. Reader carries an open
 * statement, a pending word and an open value from one line to the next. A word ends at a blank, a
 * comment start, ";", "(" or the line end. The first word of a statement becomes its keyword and
 * later ones its tokens. Comments are pushed as soon as they are met and statements only at ";".
 * The first refusal stops reading, and Finish adds one for a statement still open.
 */
#include "svfprep/svfreader.h"

#include "managers/text.h"
#include "managers/textfile.h"

namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

class Reader {
 public:
  // Reads one line; false when the text is refused.
  bool ReadLine(std::string_view line, int number) {
    line_ = number;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // Inside a value every non-blank character is copied as written until ")", even across
      // lines, so "!" and ";" there start nothing.
      if (inValue_) {
        if (c == ')') {
          inValue_ = false;
        } else if (c == '(') {
          return Refuse("\"(\" inside a value");
        } else if (!IsBlank(c)) {
          statement_.tokens.back().text += c;
        }
        continue;
      }
      if (IsBlank(c)) {
        EndWord();
      } else if (c == '!' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
        EndWord();
        const size_t textStart = i + (c == '!' ? 1 : 2);
        reading_.items.push_back(
            {SvfItem::Kind::Comment, number, number, std::string(line.substr(textStart)), {}});
        break;
      } else if (c == ';') {
        EndWord();
        if (!open_) return Refuse("\";\" without a statement");
        statement_.endLine = number;
        reading_.items.push_back(std::move(statement_));
        statement_ = {};
        open_ = false;
      } else if (c == '(') {
        EndWord();
        // This refusal means a value always has its token, so tokens.back() above is never taken
        // on an empty list.
        if (!open_) return Refuse("value outside a statement");
        statement_.tokens.push_back({true, {}});
        inValue_ = true;
      } else if (c == ')') {
        return Refuse("\")\" without \"(\"");
      } else {
        word_ += Upper(c);
      }
    }
    EndWord();  // words do not run over a line break
    return true;
  }

  SvfReading Finish() {
    // An earlier refusal is kept; the unended statement is reported only when nothing else was.
    if (!reading_.refusal && open_) {
      reading_.refusal = Refusal{statement_.line, "statement " + statement_.text +
                                                      " not ended by \";\" at the end of the file"};
    }
    return std::move(reading_);
  }

 private:
  void EndWord() {
    if (word_.empty()) return;
    if (!open_) {
      // The first word opens a statement at the current line; both line and endLine start there.
      statement_ = {SvfItem::Kind::Statement, line_, line_, std::move(word_), {}};
      open_ = true;
    } else {
      statement_.tokens.push_back({false, std::move(word_)});
    }
    word_.clear();
  }
  bool Refuse(std::string reason) {
    reading_.refusal = Refusal{line_, std::move(reason)};
    return false;
  }

  SvfReading reading_;
  SvfItem statement_;
  bool open_ = false;
  bool inValue_ = false;
  std::string word_;
  int line_ = 0;
};

}  // namespace

SvfReading ReadSvf(const std::vector<std::string>& lines) {
  // A byte-order mark in front of the first line is gone already: SplitLines drops it.
  Reader reader;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (!reader.ReadLine(lines[k], static_cast<int>(k + 1))) break;
  }
  return reader.Finish();
}

SvfReading ReadSvfText(const std::string& text) {
  return ReadSvf(SplitLines(text));
}
