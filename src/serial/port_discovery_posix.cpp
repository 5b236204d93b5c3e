// Serial ports from sysfs: every tty class device with a driver behind it is a port; the USB
// device above a port's device gives its names; /dev/serial/by-id gives its stable name.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "serial/port_discovery.h"

namespace verup::serial {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without its line end; empty when it cannot be read.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// A serial_core port whose type is PORT_UNKNOWN (0): the kernel made ttyS nodes for a UART that
// is not there.
bool IsPhantomUart(const fs::path& tty) {
  std::error_code error;
  if (!fs::exists(tty / "type", error)) return false;
  return Attribute(tty / "type") == "0";
}

// The UART that serial_core found at a port, by the type number in sysfs (PORT_* of
// linux/serial_core.h), named as the kernel names it; empty for a type not known here.
std::string UartName(const fs::path& tty) {
  static const char* const kNames[] = {
      nullptr,   "8250",     "16450",      "16550",   "16550A",  "Cirrus", "ST16650",  "ST16650V2",
      "TI16750", "Startech", "16C950/954", "ST16654", "XR16850", "RSA",    "NS16550A",
  };
  const std::string type = Attribute(tty / "type");
  if (type.empty() || type.size() > 2 ||
      type.find_first_not_of("0123456789") != std::string::npos) {
    return {};
  }
  const size_t number = std::stoul(type);
  if (number >= std::size(kNames) || kNames[number] == nullptr) return {};
  return kNames[number];
}

bool IsSerialBase(const fs::path& driver) {
  return driver.parent_path().parent_path().filename() == "serial-base";
}

// The USB device (the folder with idVendor) at or above `device`, within `sys`; empty when the
// port is not on USB.
fs::path UsbDeviceAbove(const fs::path& device, const fs::path& sys) {
  std::error_code error;
  for (fs::path folder = device; !folder.empty() && folder != folder.root_path();
       folder = folder.parent_path()) {
    const auto [end, ignored] = std::mismatch(sys.begin(), sys.end(), folder.begin(), folder.end());
    if (end != sys.end() || folder == sys) break;  // left the tree
    if (fs::exists(folder / "idVendor", error)) return folder;
  }
  return {};
}

// Device name ("ttyUSB0") to its /dev/serial/by-id link.
std::map<std::string, std::string> ByIdNames(const fs::path& dev) {
  std::map<std::string, std::string> names;
  std::error_code error;
  const fs::path by_id = dev / "serial" / "by-id";
  for (fs::directory_iterator it(by_id, error), end; !error && it != end; it.increment(error)) {
    std::error_code link_error;
    fs::path target = fs::read_symlink(it->path(), link_error);
    if (link_error) continue;
    if (target.is_relative()) target = by_id / target;
    target = target.lexically_normal();
    // The name of the device node the link leads to; a second link to it does not replace the
    // first in the directory's order, so the choice is stable between two listings.
    if (target.parent_path() != dev.lexically_normal()) continue;
    names.emplace(target.filename().string(), it->path().string());
  }
  return names;
}

}  // namespace

std::vector<SerialPortInfo> DiscoverSerialPorts(const DiscoveryRoots& roots) {
  std::vector<SerialPortInfo> ports;
  std::error_code error;
  const fs::path sys = fs::weakly_canonical(fs::path(roots.sys), error);
  if (error) return ports;
  const fs::path dev(roots.dev);
  const std::map<std::string, std::string> by_id = ByIdNames(dev);

  for (fs::directory_iterator it(sys / "class" / "tty", error), end; !error && it != end;
       it.increment(error)) {
    const fs::path tty = it->path();
    const std::string name = tty.filename().string();
    std::error_code entry_error;
    // Virtual terminals, pseudo-terminals and the console have no device below them.
    const fs::path device = fs::canonical(tty / "device", entry_error);
    if (entry_error) continue;
    fs::path driver = fs::read_symlink(device / "driver", entry_error);
    if (entry_error) continue;
    // Since Linux 6.5 a UART port hangs below two devices of the serial-base bus (drivers
    // "port" and "ctrl"); the hardware's own driver is the one above them.
    for (fs::path above = device.parent_path(); IsSerialBase(driver) && above != sys;
         above = above.parent_path()) {
      fs::path next = fs::read_symlink(above / "driver", entry_error);
      if (entry_error) break;
      driver = std::move(next);
    }
    entry_error.clear();
    if (IsPhantomUart(tty)) continue;

    SerialPortInfo port;
    port.device = (dev / name).string();
    port.driver = driver.filename().string();
    if (const fs::path usb = UsbDeviceAbove(device, sys); !usb.empty()) {
      port.usb = true;
      port.manufacturer = Attribute(usb / "manufacturer");
      port.product = Attribute(usb / "product");
      port.serial_number = Attribute(usb / "serial");
    } else {
      // A UART's driver says little ("serial", "serial8250"): the chip the kernel found says more.
      port.product = UartName(tty);
    }
    if (const auto link = by_id.find(name); link != by_id.end()) port.by_id = link->second;
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return DeviceNameLess(DeviceBaseName(a.device), DeviceBaseName(b.device));
  });
  return ports;
}

}  // namespace verup::serial
