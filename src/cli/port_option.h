// What --port takes, as this system's serial port names its ports: on Linux "COM1" .. "COM9"
// (mapped as the window program maps them) or a device path; on Windows "COMn", any port number.
#pragma once

#include <string>

namespace verup::cli {

bool IsPortName(const std::string& port);

// The device a port name opens, for the user: "/dev/ttyS0" for COM1 on Linux; on Windows, and
// for a device path, the name itself.
std::string PortDevice(const std::string& port);

// The names --port takes, for the user: in the synopsis, in a refusal, and --help's lines about
// the option (each ending with a line end).
extern const char* const kPortSynopsis;
extern const char* const kPortNames;
extern const char* const kPortHelp;

}  // namespace verup::cli
