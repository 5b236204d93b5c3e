/*
 * Wraps the system's serial port in a PortGuardedComPort and returns it as a TComPort.
 */
#include "gui/com_port_factory.h"

#include "gui/port_guarded_com_port.h"
#include "serial/system_com_port.h"

namespace verup::gui {

std::unique_ptr<TComPort> MakeComPort(serial::UiDispatcher& ui) {
  return std::make_unique<PortGuardedComPort>(serial::MakeSystemComPort(ui));
}

}  // namespace verup::gui
