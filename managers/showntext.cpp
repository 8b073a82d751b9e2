/*
 * Escapes the control bytes of a text for display. Five bytes get named escapes, and any other
 * control byte or UTF-8 C1 pair gets \xHH for each byte. Everything else is copied unchanged.
 */
#include "managers/showntext.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

bool IsC1(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0;
}

void AppendByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

}  // namespace

std::string ShownText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case 0x1B: out += "\\e"; continue;
      case 0x00: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    // 0xC2 followed by a byte from 80 to 9F is the UTF-8 form of a C1 code. Both bytes are escaped
    // and i skips the second, so C2 85 gives \xC2\x85.
    const bool utf8C1 =
        byte == 0xC2 && i + 1 < text.size() && IsC1(static_cast<unsigned char>(text[i + 1]));
    if (utf8C1) {
      AppendByte(out, byte);
      AppendByte(out, static_cast<unsigned char>(text[++i]));
    } else if (IsControlCharacter(text[i])) {
      AppendByte(out, byte);
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || IsC1(byte);
}
