/*
 * Builds the Win32 port for the caller to own; accept_device_paths has no effect here.
 */
#include "serial/system_com_port.h"
#include "serial/win32_com_port.h"

namespace verup::serial {

std::unique_ptr<TComPort> MakeSystemComPort(UiDispatcher& ui, SystemPortOptions) {
  return std::make_unique<Win32ComPort>(ui);
}

}  // namespace verup::serial
