/*
 * Checks how Escaped renders bytes: printable ASCII and space stay, a backslash doubles, CR, LF,
 * ESC and NUL get letter escapes, and the rest, tab included, become \x with two upper-case hex
 * digits. It also checks that AppendEscaped over 7-byte pieces of all 256 byte values equals
 * escaping them at once, so no escape depends on its neighbours.
 */
#include "record/escape.h"

#include <gtest/gtest.h>

namespace {

TEST(Escaped, EveryByteOutsidePrintableAsciiIsVisible) {
  struct Case {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"PB", "PB"},
      {":10400000030A\r\n", ":10400000030A\\r\\n"},
      {std::string("\x1b.", 2), "\\e."},
      {std::string("A\0B", 3), "A\\0B"},
      {"back\\slash", "back\\\\slash"},
      {" ~", " ~"},
      {"\x7f\x80\xff\x01\t", "\\x7F\\x80\\xFF\\x01\\x09"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.bytes), c.shown) << c.shown;
}

TEST(Escaped, PiecesEscapeToTheEscapeOfTheWhole) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  std::string pieces;
  for (size_t at = 0; at < all.size(); at += 7) AppendEscaped(pieces, all.substr(at, 7));
  EXPECT_EQ(pieces, Escaped(all));
}

}  // namespace
