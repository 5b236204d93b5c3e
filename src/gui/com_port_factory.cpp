#include "gui/com_port_factory.h"

#include "serial/system_com_port.h"

namespace verup::gui {

std::unique_ptr<TComPort> MakeComPort(serial::UiDispatcher& ui) {
  return serial::MakeSystemComPort(ui);
}

}  // namespace verup::gui
