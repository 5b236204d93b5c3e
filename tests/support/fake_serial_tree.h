// A machine's serial ports as sysfs and /dev show them, built in a folder of its own: USB
// adapters (usb-serial and CDC ACM), legacy UART ports with or without a UART behind them,
// virtual terminals and /dev/serial/by-id links, laid out as the kernel lays them out.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace verup::testing {

class FakeSerialTree {
 public:
  // `root` must exist and be empty; the tree is removed with it.
  explicit FakeSerialTree(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(Sys() + "/class/tty");
    std::filesystem::create_directories(Dev());
  }

  std::string Sys() const { return (root_ / "sys").string(); }
  std::string Dev() const { return (root_ / "dev").string(); }

  struct UsbNames {
    const char* manufacturer = nullptr;  // nullptr: the device gives none
    const char* product = nullptr;
    const char* serial = nullptr;
  };

  // A usb-serial port (ttyUSBn): class device below the port, below the USB interface.
  void AddUsbSerial(const std::string& name, const std::string& driver, int bus_port,
                    const UsbNames& names) {
    const std::filesystem::path usb = UsbDevice(bus_port, names);
    const std::filesystem::path interface = usb / (UsbName(bus_port) + ":1.0");
    const std::filesystem::path port = interface / name;
    Driver(interface, "bus/usb/drivers/" + driver);
    Driver(port, "bus/usb-serial/drivers/" + driver);
    ClassDevice(name, port / "tty" / name, port);
  }

  // A CDC ACM port (ttyACMn): class device right below the USB interface.
  void AddAcm(const std::string& name, int bus_port, const UsbNames& names) {
    const std::filesystem::path interface =
        UsbDevice(bus_port, names) / (UsbName(bus_port) + ":1.0");
    Driver(interface, "bus/usb/drivers/cdc_acm");
    ClassDevice(name, interface / "tty" / name, interface);
  }

  // A legacy port (ttySn) of the 8250 driver; `type` 0 means no UART answered at its address.
  void AddUart(const std::string& name, int type) {
    const std::filesystem::path platform = root_ / "sys/devices/platform/serial8250";
    Driver(platform, "bus/platform/drivers/serial8250");
    const std::filesystem::path tty = platform / "tty" / name;
    ClassDevice(name, tty, platform);
    Write(tty / "type", std::to_string(type) + "\n");
  }

  // A legacy port as Linux 6.5 and later place it: below a "port" and a "ctrl" device of the
  // serial-base bus, below the PNP device that the "serial" driver serves.
  void AddUartOnSerialBase(const std::string& name, int type) {
    const std::filesystem::path pnp = root_ / "sys/devices/pnp0/00:00";
    const std::filesystem::path ctrl = pnp / "00:00:0";
    const std::filesystem::path port = ctrl / "00:00:0.0";
    Driver(pnp, "bus/pnp/drivers/serial");
    Driver(ctrl, "bus/serial-base/drivers/ctrl");
    Driver(port, "bus/serial-base/drivers/port");
    const std::filesystem::path tty = port / "tty" / name;
    ClassDevice(name, tty, port);
    Write(tty / "type", std::to_string(type) + "\n");
  }

  // A virtual terminal or pseudo-terminal master: a class device with nothing below it.
  void AddVirtual(const std::string& name) {
    const std::filesystem::path tty = root_ / "sys/devices/virtual/tty" / name;
    std::filesystem::create_directories(tty);
    Link(Sys() + "/class/tty/" + name, tty);
  }

  // /dev/serial/by-id/<link> leading to /dev/<device>, relative as udev makes it.
  void AddById(const std::string& link, const std::string& device) {
    const std::filesystem::path by_id = root_ / "dev/serial/by-id";
    std::filesystem::create_directories(by_id);
    std::filesystem::create_symlink("../../" + device, by_id / link);
  }

 private:
  static std::string UsbName(int bus_port) { return "1-" + std::to_string(bus_port); }

  std::filesystem::path UsbDevice(int bus_port, const UsbNames& names) {
    const std::filesystem::path usb =
        root_ / "sys/devices/pci0000:00/0000:00:14.0/usb1" / UsbName(bus_port);
    std::filesystem::create_directories(usb);
    Write(usb / "idVendor", "0403\n");
    Write(usb / "idProduct", "6001\n");
    if (names.manufacturer != nullptr)
      Write(usb / "manufacturer", std::string(names.manufacturer) + "\n");
    if (names.product != nullptr) Write(usb / "product", std::string(names.product) + "\n");
    if (names.serial != nullptr) Write(usb / "serial", std::string(names.serial) + "\n");
    return usb;
  }

  void ClassDevice(const std::string& name, const std::filesystem::path& tty,
                   const std::filesystem::path& device) {
    std::filesystem::create_directories(tty);
    Link(tty / "device", device);
    Link(Sys() + "/class/tty/" + name, tty);
    Write(root_ / "dev" / name, "");
  }

  void Driver(const std::filesystem::path& device, const std::string& driver) {
    const std::filesystem::path target = root_ / "sys" / driver;
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(device);
    if (!std::filesystem::is_symlink(device / "driver")) Link(device / "driver", target);
  }

  // A relative link, as sysfs has them, so that the tree may be read through any path to it.
  static void Link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::create_directory_symlink(std::filesystem::relative(target, link.parent_path()),
                                              link);
  }

  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
  }

  std::filesystem::path root_;
};

}  // namespace verup::testing
