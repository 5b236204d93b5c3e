// What --port takes, as this system's serial port names its ports: on Linux "COM1" .. "COM9"
// (mapped as the window program maps them) or a device path; on Windows "COMn", any port number.
#pragma once

#include <string>

namespace verup::cli {

bool IsPortName(const std::string& port);

// A COM name as people type it ("com1", "Com12") in the form the port names take ("COM1"); any
// other name as it is.
inline std::string NormalPortName(std::string port) {
  if (port.size() >= 4 && (port[0] == 'c' || port[0] == 'C') &&
      (port[1] == 'o' || port[1] == 'O') && (port[2] == 'm' || port[2] == 'M') &&
      port.find_first_not_of("0123456789", 3) == std::string::npos) {
    port.replace(0, 3, "COM");
  }
  return port;
}
// The device a port name opens, for the user: "/dev/ttyS0" for COM1 on Linux; on Windows, and
// for a device path, the name itself.
std::string PortDevice(const std::string& port);

// The names --port takes, for the user: in the synopsis, in a refusal, and --help's lines about
// the option (each ending with a line end). The last two are marked for translation (Tr).
extern const char* const kPortSynopsis;
extern const char* const kPortNames;
extern const char* const kPortHelp;

}  // namespace verup::cli
