#include "serial/posix_com_port.h"
#include "serial/system_com_port.h"
#include "serial/tty_device.h"

namespace verup::serial {

std::unique_ptr<TComPort> MakeSystemComPort(UiDispatcher& ui, SystemPortOptions options) {
  if (!options.accept_device_paths) return std::make_unique<PosixComPort>(ui);
  return std::make_unique<PosixComPort>(
      ui, PosixComPort::ClaimingOpener([](const std::string& port, PortClaim& claim) {
        // "COMn" as the window program opens it, a path as it stands.
        if (port.starts_with("/")) return TtyDevice::OpenPath(port, kDefaultLockDir, &claim);
        return TtyDevice::Open(port, kDefaultLockDir, &claim);
      }));
}

}  // namespace verup::serial
