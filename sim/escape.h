// Bytes of the serial dialogue made readable for logs and reports.
#pragma once

#include <string>
#include <string_view>

namespace verup::sim {

// Printable ASCII as it is (a backslash doubled), CR as "<CR>", LF as "<LF>", any other byte as
// "\xNN"; when the bytes are longer than `limit`, the rest is replaced by "...(N bytes)".
std::string EscapeBytes(std::string_view bytes, size_t limit = std::string_view::npos);

}  // namespace verup::sim
