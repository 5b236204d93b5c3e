// Which port the terminal program opens when none is named, and how it lists the ports.
#pragma once

#include <string>
#include <vector>

#include "serial/port_discovery.h"

namespace verup::cli {

struct PortChoice {
  std::string port;  // what the session opens: "COM1", "/dev/ttyUSB0"
  std::string line;  // told before the first command: which device that is
};

// The port given with --port; without one, the machine's only USB serial port, else COM1.
PortChoice ChoosePort(const std::string& given, const std::vector<serial::SerialPortInfo>& ports);

// --list-ports: one port a line, device, its /dev/serial/by-id name ("-" when none) and its
// description, separated by tabs.
std::string PortListing(const std::vector<serial::SerialPortInfo>& ports);

}  // namespace verup::cli
