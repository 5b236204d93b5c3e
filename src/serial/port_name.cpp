/*
 * Maps a port name to a device path by its form alone, without checking that the device exists.
 */
#include "serial/port_name.h"

#include <cstdlib>

namespace verup::serial {

std::optional<std::string> ResolvePortDevice(std::string_view name) {
  if (name.starts_with('/')) return std::string(name);
  if (name.size() != 4 || name.substr(0, 3) != "COM") return std::nullopt;
  const char digit = name[3];
  if (digit < '1' || digit > '9') return std::nullopt;
  const std::string variable = "VERUP_COM" + std::string(1, digit);
  if (const char* device = std::getenv(variable.c_str())) return std::string(device);
  // "COM1" gives /dev/ttyS0; the digit check above keeps the number within 0 to 8.
  return "/dev/ttyS" + std::string(1, static_cast<char>(digit - 1));
}

}  // namespace verup::serial
