// 8-bit strings (the adapter's answers, the image header) shown as Unicode text.
#pragma once

#include <string>
#include <string_view>

namespace verup {

// Converts 8-bit text for display: ASCII stays as it is, every other byte becomes the character
// of the same value (ISO 8859-1). The result is always valid UTF-8.
std::string AnsiToUtf8(std::string_view bytes);

// Appends the conversion of `bytes` to `out`.
void AppendAnsiAsUtf8(std::string& out, std::string_view bytes);

}  // namespace verup
