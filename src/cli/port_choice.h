// Which port the terminal program opens when none is named, and how it lists the ports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/port_discovery.h"

namespace verup::cli {

struct PortChoice {
  std::string port;  // what the session opens: "COM1", "/dev/ttyUSB0"
  std::string line;  // told before the first command: which device that is
};

// The port given with --port; without one, the machine's only USB serial port. Nothing when no
// port is given and the machine has no USB serial port or several: a guess could reach another
// device than the adapter, so the user names it.
std::optional<PortChoice> ChoosePort(const std::string& given,
                                     const std::vector<serial::SerialPortInfo>& ports);

// Why no port was taken without --port (no USB serial port, or how many), then the ports found
// as --list-ports lists them.
std::string NoPortChosenText(const std::vector<serial::SerialPortInfo>& ports);

// --list-ports: one port a line, device, its /dev/serial/by-id name ("-" when none) and its
// description, separated by tabs.
std::string PortListing(const std::vector<serial::SerialPortInfo>& ports);

}  // namespace verup::cli
