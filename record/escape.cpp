/*
 * Turns raw bytes into visible text for a wire trace; Escaped only wraps AppendEscaped into a new
 * string.
 */
#include "record/escape.h"

void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    // The cast makes bytes from 0x80 up compare as 128 to 255 and index kDigits correctly, so 0xE9
    // gives "\xE9" rather than a negative index.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0x1B: out += "\\e"; break;
      case 0x00: out += "\\0"; break;
      default:
        if (byte >= 0x20 && byte < 0x7F) {
          out += c;
        } else {
          out += "\\x";
          out += kDigits[byte >> 4];
          out += kDigits[byte & 0x0F];
        }
    }
  }
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendEscaped(out, bytes);
  return out;
}
