// The serial port of this machine behind the session's TComPort: termios on Linux, the Win32
// comm API on Windows. Both programs take their port from here.
#pragma once

#include <memory>

#include "core/ports.h"
#include "serial/ui_dispatcher.h"

namespace verup::serial {

struct SystemPortOptions {
  // The terminal program also takes a device path ("/dev/ttyUSB0") where the window program
  // offers only "COMn". Windows names its ports "COMn" alone.
  bool accept_device_paths = false;
};

std::unique_ptr<TComPort> MakeSystemComPort(UiDispatcher& ui, SystemPortOptions options = {});

}  // namespace verup::serial
