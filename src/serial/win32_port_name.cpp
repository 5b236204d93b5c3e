#include "serial/win32_port_name.h"

namespace verup::serial {

std::optional<std::wstring> Win32PortPath(std::string_view name) {
  constexpr std::string_view kPrefix = "COM";
  // Nine digits at most: the number stays far from any limit, and nothing has more ports.
  constexpr size_t kMaxDigits = 9;
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view number = name.substr(kPrefix.size());
  if (number.empty() || number.size() > kMaxDigits || number[0] == '0') return std::nullopt;
  for (const char digit : number) {
    if (digit < '0' || digit > '9') return std::nullopt;
  }
  std::wstring path = L"\\\\.\\COM";
  for (const char digit : number)
    path += static_cast<wchar_t>(digit);
  return path;
}

}  // namespace verup::serial
