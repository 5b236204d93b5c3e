/*
 * Turns raw bytes into printable text and hands each entry, stamped and marked, to Append as one
 * line.
 */
#include "cli/dialogue_log.h"

#include <cstdio>

namespace verup::cli {

std::string EscapedBytes(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Unsigned, because a negative char would be widened with its sign and print more than two hex
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text;
}

void DialogueLog::Line(std::string_view mark, std::string_view text) {
  std::string line = LocalTimeStamp();
  line += mark;
  line += text;
  line += '\n';
  Append(line);
}

}  // namespace verup::cli
