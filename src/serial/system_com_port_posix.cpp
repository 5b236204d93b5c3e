#include "serial/posix_com_port.h"
#include "serial/system_com_port.h"
#include "serial/tty_device.h"

namespace verup::serial {

std::unique_ptr<TComPort> MakeSystemComPort(UiDispatcher& ui, SystemPortOptions options) {
  if (!options.accept_device_paths) return std::make_unique<PosixComPort>(ui);
  return std::make_unique<PosixComPort>(ui, [](const std::string& port) {
    // "COMn" as the window program opens it, a path as it stands.
    if (port.starts_with("/")) return TtyDevice::OpenPath(port, kDefaultLockDir);
    return TtyDevice::Open(port, kDefaultLockDir);
  });
}

}  // namespace verup::serial
