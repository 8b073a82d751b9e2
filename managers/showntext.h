#pragma once
// Text from a file or from the device, shown to the operator: in a message, on a terminal, in a
// run record. A control character would act on the terminal (ESC [ 31 m turns it red, a BEL
// rings, a CR overwrites the line) instead of being seen, so each is shown as an escape. Plain
// C++, no state.

#include <string>
#include <string_view>

// The text with every control character escaped: ESC as \e, NUL as \0, TAB as \t, CR as \r, LF
// as \n, any other byte of 00-1F, 7F and 80-9F (and the two-byte UTF-8 form of 80-9F) as \xHH
// with upper-case digits. Everything else stands as it is, a backslash included, so text shown
// once is shown unchanged again.
std::string ShownText(std::string_view text);
// Whether the byte is one ShownText escapes on its own: 00-1F, 7F and 80-9F.
bool IsControlCharacter(char c);
