/*
 * Widens 8-bit text to UTF-8, one input byte at a time, with no state kept between calls.
 */
#include "core/ansi.h"

namespace verup {

void AppendAnsiAsUtf8(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // Two bytes suffice up to 0xFF: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
}

std::string AnsiToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendAnsiAsUtf8(out, bytes);
  return out;
}

}  // namespace verup
