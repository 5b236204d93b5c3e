#include "gui/com_port_factory.h"

#include "serial/posix_com_port.h"

namespace verup::gui {

std::unique_ptr<TComPort> MakeComPort(serial::UiDispatcher& ui) {
  return std::make_unique<serial::PosixComPort>(ui);
}

}  // namespace verup::gui
