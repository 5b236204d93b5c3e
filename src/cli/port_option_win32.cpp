/*
 * Accepts numbered COM names and shows them unchanged, since no mapping to another device takes
 * place here.
 */
#include "cli/port_option.h"
#include "cli/translation.h"

namespace verup::cli {

// "COM" and a port number without leading zeros, COM10 and above as well.
bool IsPortName(const std::string& port) {
  // The length test comes first, so that port[3] exists; it also refuses a bare "COM". The zero
  // test refuses "COM0" and "COM01". The number has no upper limit.
  if (port.size() < 4 || !port.starts_with("COM") || port[3] == '0') return false;
  for (size_t i = 3; i < port.size(); ++i) {
    if (port[i] < '0' || port[i] > '9') return false;
  }
  return true;
}

std::string PortDevice(const std::string& port) {
  // Equal to its input, so ChoosePort adds no device in brackets.
  return port;
}

const char* const kPortSynopsis = "COMn";
const char* const kPortNames = N_("a port name COMn such as COM3 or COM12");
const char* const kPortHelp =
    N_("  -p, --port COMn       the serial port: COM1, COM2, ... COM10 and above as well\n"
       "                        (default: the machine's only USB serial port; needed\n"
       "                        when it has none or several)\n");

}  // namespace verup::cli
