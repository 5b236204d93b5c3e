// Which device a port name opens on Windows: "COMn" (n >= 1, COM10 and above included) is the
// device \\.\COMn. The \\.\ form is the only one that reaches COM10 and above.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verup::serial {

// Nothing for any other name.
std::optional<std::wstring> Win32PortPath(std::string_view name);

}  // namespace verup::serial
