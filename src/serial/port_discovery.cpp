/*
 * Turns raw port names into an ordered, described list and holds the name rules that port listings
 * share. PortsOfSerialCommMap filters name pairs into port records, marks the USB ones by kernel
 * name and sorts them with DeviceNameLess, which relies on SplitNumber. The remaining functions
 * work on a finished record or list, and nothing is kept between calls.
 */
#include "serial/port_discovery.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace verup::serial {
namespace {

// "ttyUSB10" splits into "ttyUSB" and 10; a name without trailing digits has no number.
std::pair<std::string, std::string> SplitNumber(const std::string& name) {
  size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0)
    --digits;
  return {name.substr(0, digits), name.substr(digits)};
}

}  // namespace

DiscoveryRoots SystemDiscoveryRoots() {
  DiscoveryRoots roots;
  if (const char* sys = std::getenv("VERUP_SYS_ROOT")) roots.sys = sys;
  if (const char* dev = std::getenv("VERUP_DEV_ROOT")) roots.dev = dev;
  return roots;
}

std::string DeviceBaseName(const std::string& device) {
  // Both separators count, so "\\.\COM3" gives "COM3"; a path ending in a separator gives an empty
  // name.
  const size_t slash = device.find_last_of("/\\");
  return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::string PortDescription(const SerialPortInfo& port) {
  if (!port.product.empty()) return port.product;
  if (!port.manufacturer.empty()) return port.manufacturer;
  return port.driver;
}

bool DeviceNameLess(const std::string& a, const std::string& b) {
  const auto [a_stem, a_number] = SplitNumber(a);
  const auto [b_stem, b_number] = SplitNumber(b);
  if (a_stem != b_stem) return a_stem < b_stem;
  // Numbers compare by length first: no conversion, so no overflow on a long run of digits.
  const std::string_view a_digits =
      std::string_view(a_number).substr(std::min(a_number.find_first_not_of('0'), a_number.size()));
  // For a number that is empty or all zeros the search returns npos; min() turns that into the
  // size, so substr yields an empty view instead of throwing.
  const std::string_view b_digits =
      std::string_view(b_number).substr(std::min(b_number.find_first_not_of('0'), b_number.size()));
  if (a_digits.size() != b_digits.size()) return a_digits.size() < b_digits.size();
  if (a_digits != b_digits) return a_digits < b_digits;
  // Reached when only leading zeros differ: "COM03" and "COM3" both reduce to "3", and the full
  // text puts "COM03" first, so different names never tie.
  return a < b;
}

const SerialPortInfo* SingleUsbPort(const std::vector<SerialPortInfo>& ports) {
  const SerialPortInfo* found = nullptr;
  for (const SerialPortInfo& port : ports) {
    if (!port.usb) continue;
    if (found != nullptr) return nullptr;
    // Points into the caller's vector, so the result is valid only while that vector is unchanged.
    found = &port;
  }
  return found;
}

std::vector<SerialPortInfo> PortsOfSerialCommMap(
    const std::vector<std::pair<std::string, std::string>>& map) {
  // Kernel device names of the common USB serial drivers: usbser (CDC ACM), FTDI's VCP, Silicon
  // Labs' CP210x, Prolific's PL2303 and WCH's CH340.
  static constexpr const char* kUsbDevices[] = {"\\Device\\USBSER", "\\Device\\VCP",
                                                "\\Device\\Silabser", "\\Device\\ProlificSerial",
                                                "\\Device\\CH341SER"};
  std::vector<SerialPortInfo> ports;
  for (const auto& [kernel_name, port_name] : map) {
    if (port_name.empty()) continue;
    SerialPortInfo port;
    port.device = port_name;
    port.driver = kernel_name;
    // A prefix is enough because a number follows it: "\Device\VCP0" matches "\Device\VCP". Case
    // must match.
    port.usb = std::any_of(std::begin(kUsbDevices), std::end(kUsbDevices),
                           [&](const char* prefix) { return kernel_name.starts_with(prefix); });
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return DeviceNameLess(a.device, b.device);
  });
  return ports;
}

}  // namespace verup::serial
