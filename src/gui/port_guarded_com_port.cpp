#include "gui/port_guarded_com_port.h"

#include <cerrno>
#include <utility>

#include "gui/port_device.h"

namespace verup::gui {

void PortGuardedComPort::SetPort(const std::string& name) {
  name_ = name;
  port_->SetPort(name);
}

void PortGuardedComPort::Open() {
  const bool first = !guard_;
  if (first) {
    const std::string device = DeviceOfPort(name_);
    auto guard =
        std::make_unique<system::PortGuard>(system::PortGuardKey(device.empty() ? name_ : device));
    // Only another update's lock keeps us out; without a lock of our own the port still opens.
    if (guard->AnotherUpdateRuns()) {
      throw EPortNotOurs(name_ + " is in use by another update (verup-cli)", "verup-cli",
                         PortRefusal{device.empty() ? name_ : device, EBUSY, 0, "verup-cli"});
    }
    guard_ = std::move(guard);
  }
  try {
    port_->Open();
  } catch (...) {
    // A first opening that failed holds nothing; a reopen keeps the port until Close.
    if (first) guard_.reset();
    throw;
  }
}

void PortGuardedComPort::Close() {
  port_->Close();
  guard_.reset();
}

}  // namespace verup::gui
