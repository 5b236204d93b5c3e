// Which device a COM port's name leads to on Windows: the device instance ID of the port that
// Windows lists under that name ("FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000", which holds a USB
// adapter's serial number), so that a reopen in the same session can tell the device it opened
// first from another one given the same name.
#pragma once

#include <optional>
#include <string>

namespace verup::serial {

// The device instance ID (UTF-8) of the port named `port_name` ("COM3"); nothing when Windows
// lists no such port (a port of Wine, or one whose device is gone).
std::optional<std::string> Win32PortInstance(const std::string& port_name);

}  // namespace verup::serial
