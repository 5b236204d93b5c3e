// The machine's COM ports as Windows lists them: the present devices of the Ports setup class
// (SetupAPI), each with its port name, the name the Device Manager shows ("USB-SERIAL CH340
// (COM5)"), its hardware ID, maker, driver service and instance ID; and the registry's SERIALCOMM
// list, which also holds ports of other classes (a USB modem) and stands in when SetupAPI gives
// nothing. Every call goes through a Win32SetupApi, so that tests give a machine of their own.
#pragma once

#include <string>
#include <vector>

#include "serial/port_discovery.h"
#include "serial/win32_setup_api.h"

namespace verup::serial {

// A present device of the Ports class with a COM name. Texts are UTF-8; each is empty when
// Windows does not say.
struct Win32PortDevice {
  std::string port_name;      // "COM12"
  std::string friendly_name;  // "USB-SERIAL CH340 (COM12)"
  std::string description;    // the device's own description: "USB-SERIAL CH340"
  std::string hardware_id;    // the most specific: "USB\VID_1A86&PID_7523&REV_0264"
  std::string manufacturer;   // "wch.cn"
  std::string service;        // the driver's service: "CH341SER_A64"
  std::string instance_id;    // "USB\VID_1A86&PID_7523\5&2A3B4C5D&0&2"
};

// The Ports class's devices with a COM name (parallel ports left out), in the order Windows
// gives them; empty when SetupAPI gives nothing.
std::vector<Win32PortDevice> PortsClassDevices(Win32SetupApi& calls);

// The registry's list HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: kernel device name and port name.
std::vector<std::pair<std::string, std::string>> SerialCommMap(Win32SetupApi& calls);

// Every present COM port in the order of their names (COM2 before COM10): the Ports class's,
// described as the Device Manager names them, then SERIALCOMM's that the class does not have.
std::vector<SerialPortInfo> DiscoverSerialPorts(Win32SetupApi& calls);

}  // namespace verup::serial
