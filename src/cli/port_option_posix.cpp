/*
 * Checks the form of a port name and finds the device to show for it. Neither step here tests that
 * the device exists, so a well-formed name can still fail to open.
 */
#include "cli/port_option.h"

#include "cli/translation.h"
#include "serial/port_name.h"

namespace verup::cli {

bool IsPortName(const std::string& port) {
  // Exactly one digit from 1 to 9: "COM0", "COM10" and "com1" fail. Lower case passes only after
  // NormalPortName.
  const bool com_name =
      port.size() == 4 && port.starts_with("COM") && port[3] >= '1' && port[3] <= '9';
  return com_name || port.starts_with("/");
}

std::string PortDevice(const std::string& port) {
  // A name that resolves to nothing comes back unchanged.
  return serial::ResolvePortDevice(port).value_or(port);
}

const char* const kPortSynopsis = "COMn|DEVICE";
const char* const kPortNames = N_("COM1 .. COM9 or a device path such as /dev/ttyUSB0");
const char* const kPortHelp =
    N_("  -p, --port COMn|DEVICE\n"
       "                        COM1 .. COM9 (COMn opens $VERUP_COMn, else\n"
       "                        /dev/ttyS(n-1)) or a device path such as /dev/ttyUSB0\n"
       "                        or a /dev/serial/by-id/ name (default: the machine's\n"
       "                        only USB serial port; needed when it has none or\n"
       "                        several)\n");

}  // namespace verup::cli
