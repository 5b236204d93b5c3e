// The machine's COM ports as Windows lists them, over a fake of SetupAPI and the registry: every
// present port whatever its driver, by the Device Manager's name, in the order of its number;
// the registry's SERIALCOMM list for what the Ports class lacks or when SetupAPI gives nothing;
// and the port verup-cli takes without --port.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/port_choice.h"
#include "fake_setup_api.h"
#include "serial/win32_device_identity.h"
#include "serial/win32_port_discovery.h"

namespace verup::serial::testing {
namespace {

using Device = FakeSetupApi::Device;

const Device kBoardPort{L"COM1",
                        L"通信ポート (COM1)",
                        L"通信ポート",
                        {L"ACPI\\PNP0501", L"*PNP0501"},
                        L"(標準ポート)",
                        L"Serial",
                        L"ACPI\\PNP0501\\0"};
const Device kCh340{L"COM12",
                    L"USB-SERIAL CH340 (COM12)",
                    L"USB-SERIAL CH340",
                    {L"USB\\VID_1A86&PID_7523&REV_0264", L"USB\\VID_1A86&PID_7523"},
                    L"wch.cn",
                    L"CH341SER_A64",
                    L"USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2"};
// FTDI's driver puts its ports on a bus of its own below the USB device.
const Device kFtdi{L"COM3",
                   L"USB Serial Port (COM3)",
                   L"USB Serial Port",
                   {L"FTDIBUS\\COMPORT&VID_0403&PID_6001"},
                   L"FTDI",
                   L"FTSER2K",
                   L"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000"};
const Device kBluetooth{L"COM5",
                        L"Bluetooth リンク経由の標準シリアル (COM5)",
                        L"Bluetooth リンク経由の標準シリアル",
                        {L"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000"},
                        L"Microsoft",
                        L"BTHMODEM",
                        L"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\\7&1&0&0"};
// The Ports class holds the printer port too.
const Device kPrinterPort{L"LPT1",
                          L"ECP プリンター ポート (LPT1)",
                          L"ECP プリンター ポート",
                          {L"ACPI\\PNP0401"},
                          L"(標準ポート)",
                          L"Parport",
                          L"ACPI\\PNP0401\\0"};

struct Listed {
  std::string device;
  std::string description;
  bool usb;
  bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& listed, std::ostream* os) {
  *os << listed.device << " \"" << listed.description << "\"" << (listed.usb ? " usb" : "");
}

struct MachineCase {
  const char* name;
  std::vector<Device> ports_class;
  std::vector<std::pair<std::wstring, std::wstring>> serial_comm;
  bool setup_api_fails;
  std::vector<Listed> listed;
  std::string chosen;  // without --port
};

TEST(Win32PortDiscovery, EveryPresentPortByItsWindowsNameAndTheOnlyUsbPortChosen) {
  const MachineCase cases[] = {
      {"a CH340 on COM12 beside the board's port and a Bluetooth link",
       {kCh340, kBluetooth, kPrinterPort, kBoardPort},
       {{L"\\Device\\Serial0", L"COM1"},
        {L"\\Device\\BthModem0", L"COM5"},
        {L"\\Device\\CH341SER0", L"COM12"}},
       false,
       {{"COM1", "通信ポート", false},
        {"COM5", "Bluetooth リンク経由の標準シリアル", false},
        {"COM12", "USB-SERIAL CH340", true}},
       "COM12"},
      {"an FTDI on COM3 and a CH340 on COM12: two cables, none taken",
       {kCh340, kFtdi},
       {{L"\\Device\\VCP0", L"COM3"}, {L"\\Device\\CH341SER0", L"COM12"}},
       false,
       {{"COM3", "USB Serial Port", true}, {"COM12", "USB-SERIAL CH340", true}},
       ""},
      {"no port at all", {}, {}, false, {}, ""},
      // Without SetupAPI the registry's list alone: no names for people, the drivers' kernel
      // names say which is a USB cable.
      {"SetupAPI gives nothing",
       {kCh340},
       {{L"\\Device\\CH341SER0", L"COM12"}, {L"\\Device\\Serial0", L"COM1"}},
       true,
       {{"COM1", "\\Device\\Serial0", false}, {"COM12", "\\Device\\CH341SER0", true}},
       "COM12"},
      // A USB modem is in the Modem class, not the Ports class: only SERIALCOMM has it.
      {"a port only the registry lists",
       {kBoardPort},
       {{L"\\Device\\Serial0", L"COM1"}, {L"\\Device\\USBSER000", L"COM7"}},
       false,
       {{"COM1", "通信ポート", false}, {"COM7", "\\Device\\USBSER000", true}},
       "COM7"},
  };
  for (const MachineCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSetupApi machine;
    machine.ports_class = c.ports_class;
    machine.serial_comm = c.serial_comm;
    machine.setup_api_fails = c.setup_api_fails;
    const std::vector<SerialPortInfo> ports = DiscoverSerialPorts(machine);
    std::vector<Listed> listed;
    for (const SerialPortInfo& port : ports)
      listed.push_back({port.device, PortDescription(port), port.usb});
    EXPECT_EQ(listed, c.listed);
    // None taken ("") where there is no USB port or there are several: the user must choose.
    const std::optional<cli::PortChoice> chosen = cli::ChoosePort("", ports);
    EXPECT_EQ(chosen ? chosen->port : std::string(), c.chosen);
    EXPECT_EQ(machine.OpenHandles(), 0);
  }
}

// What --list-ports shows of a port: its name, its hardware ID and the Device Manager's name;
// the maker and driver are kept too.
TEST(Win32PortDiscovery, ListingShowsTheHardwareIdAndTheName) {
  FakeSetupApi machine;
  machine.ports_class = {kCh340, kBoardPort};
  const std::vector<SerialPortInfo> ports = DiscoverSerialPorts(machine);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[1].manufacturer, "wch.cn");
  EXPECT_EQ(ports[1].driver, "CH341SER_A64");
  EXPECT_EQ(cli::PortListing(ports),
            "COM1\tACPI\\PNP0501\t通信ポート\n"
            "COM12\tUSB\\VID_1A86&PID_7523&REV_0264\tUSB-SERIAL CH340\n");
}

// A device whose driver gives no friendly name is described by its own description; one whose
// port name is in lower case is listed as the port opens it; one without a port name is left
// out. Every device's instance ID is read, for the port to tell its device on a reopen.
TEST(Win32PortDiscovery, NamesAsWindowsMayGiveThem) {
  FakeSetupApi machine;
  Device no_friendly_name = kFtdi;
  no_friendly_name.friendly_name.clear();
  Device lower_case = kCh340;
  lower_case.port_name = L"com12";
  Device no_port_name = kBluetooth;
  no_port_name.port_name.clear();
  machine.ports_class = {no_friendly_name, lower_case, no_port_name};
  const std::vector<Win32PortDevice> devices = PortsClassDevices(machine);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].instance_id, "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000");
  EXPECT_EQ(devices[1].port_name, "COM12");
  EXPECT_EQ(devices[1].instance_id, "USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2");
  const std::vector<SerialPortInfo> ports = DiscoverSerialPorts(machine);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(PortDescription(ports[0]), "USB Serial Port");
  EXPECT_EQ(ports[1].device, "COM12");
  EXPECT_EQ(machine.OpenHandles(), 0);
}

}  // namespace
}  // namespace verup::serial::testing
