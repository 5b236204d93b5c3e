// The device a port name of the window opens, for a person to read in a box.
#pragma once

#include <string>

namespace verup::gui {

// The device "COMn" opens ("/dev/ttyS0", or what VERUP_COMn names); empty when the name is the
// device itself (an adapter's path) or the system does not tell one from the other (Windows).
std::string DeviceOfPort(const std::string& port);

// Whether `device` is a pseudo-terminal (as the simulator's line is): a line no listing of the
// machine's ports shows, there all the same. Never on Windows.
bool IsPseudoTerminal(const std::string& device);

}  // namespace verup::gui
