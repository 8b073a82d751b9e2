#pragma once
// How a wire trace shows bytes: every byte visible, and the escapes the simulated device's
// --inject option reads back.

#include <string>
#include <string_view>

// Appends `bytes` to `out`: printable ASCII (space to "~") as it stands, a backslash doubled,
// CR as \r, LF as \n, ESC as \e, NUL as \0, every other byte as \xHH (upper-case digits).
void AppendEscaped(std::string& out, std::string_view bytes);

// The same into a fresh string.
std::string Escaped(std::string_view bytes);
