// The device a port name of the window opens, for a person to read in a box.
#pragma once

#include <string>

namespace verup::gui {

// The device "COMn" opens ("/dev/ttyS0", or what VERUP_COMn names); empty when the name is the
// device itself (an adapter's path) or the system does not tell one from the other (Windows).
std::string DeviceOfPort(const std::string& port);

}  // namespace verup::gui
