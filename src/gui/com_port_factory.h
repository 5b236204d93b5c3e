// The serial port the program drives the adapter through.
#pragma once

#include <memory>

#include "core/ports.h"
#include "serial/ui_dispatcher.h"

namespace verup::gui {

// The machine's serial port, handing its line events to `ui`, which must outlive it.
std::unique_ptr<TComPort> MakeComPort(serial::UiDispatcher& ui);

}  // namespace verup::gui
