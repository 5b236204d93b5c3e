/*
 * Turns raw bytes into printable text in one pass, then marks what the limit cut off.
 */
#include "sim/escape.h"

#include <cstdio>

namespace verup::sim {

std::string EscapeBytes(std::string_view bytes, size_t limit) {
  std::string out;
  const size_t shown = bytes.size() > limit ? limit : bytes.size();
  for (size_t i = 0; i < shown; ++i) {
    // Without the unsigned cast, a byte such as 0xE9 could be negative where char is signed and
    // print as more than two hex digits.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (shown < bytes.size()) out += "...(" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

}  // namespace verup::sim
