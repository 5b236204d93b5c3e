// The serial ports this machine has, for a person choosing one: on Linux from sysfs and
// /dev/serial/by-id (as udev names them), on Windows from the registry's list of COM ports.
// No toolkit: the terminal program lists ports with it too.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace verup::serial {

struct SerialPortInfo {
  std::string device;  // what a port name may be: "/dev/ttyUSB0"; on Windows "COM3"
  std::string driver;  // "ftdi_sio", "cdc_acm", "serial8250"; on Windows the kernel device name
  bool usb = false;    // a USB serial adapter or modem (ttyUSB, ttyACM)
  // USB devices only, each empty when the device does not say; but a UART's `product` is the chip
  // the kernel found there ("16550A"), empty when its type is not known.
  std::string manufacturer;
  std::string product;
  std::string serial_number;
  std::string by_id;  // the stable /dev/serial/by-id/ name; empty when none
};

// Where the system's trees are; tests give trees of their own.
struct DiscoveryRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
};

// The system's trees, or those that VERUP_SYS_ROOT and VERUP_DEV_ROOT name: the tests' fake
// machines.
DiscoveryRoots SystemDiscoveryRoots();

// The serial ports in the order of their device names (ttyS2 before ttyS10). Legacy ports with
// no UART behind them (a ttyS whose type is unknown) are left out. Empty when nothing can be read.
std::vector<SerialPortInfo> DiscoverSerialPorts(const DiscoveryRoots& roots = {});

// Windows' registry list HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: pairs of kernel device name
// ("\Device\VCP0") and port name ("COM3"). The parsing is apart from the registry so that it can
// be tested anywhere.
std::vector<SerialPortInfo> PortsOfSerialCommMap(
    const std::vector<std::pair<std::string, std::string>>& map);

// The last part of a device path: "ttyUSB0" for "/dev/ttyUSB0"; the name itself on Windows.
std::string DeviceBaseName(const std::string& device);

// How a port is described to a person: the USB product, else the manufacturer, else the driver.
std::string PortDescription(const SerialPortInfo& port);

// Device names in a person's order: the same prefix sorted by the number after it.
bool DeviceNameLess(const std::string& a, const std::string& b);

// The one USB port among `ports`; nothing when there is none or more than one.
const SerialPortInfo* SingleUsbPort(const std::vector<SerialPortInfo>& ports);

}  // namespace verup::serial
