#include "cli/port_option.h"

namespace verup::cli {

bool IsPortName(const std::string& port) {
  const bool com_name =
      port.size() == 4 && port.starts_with("COM") && port[3] >= '1' && port[3] <= '9';
  return com_name || port.starts_with("/");
}

const char* const kPortSynopsis = "COMn|DEVICE";
const char* const kPortNames = "COM1 .. COM9 or a device path such as /dev/ttyUSB0";
const char* const kPortHelp =
    "  --port, -p COMn|DEVICE\n"
    "                        COM1 .. COM9 (COMn opens $VERUP_COMn, else /dev/ttyS(n-1)) or a "
    "device\n"
    "                        path such as /dev/ttyUSB0 or a /dev/serial/by-id/ name (default "
    "COM1)\n";

}  // namespace verup::cli
