// Serial ports on Windows, by the names Windows gives them: SetupAPI's Ports class, with the
// registry's SERIALCOMM list for what that class does not hold.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "core/win32_text.h"
#include "serial/port_discovery.h"
#include "serial/win32_port_discovery.h"
#include "serial/win32_port_name.h"

namespace verup::serial {
namespace {

// The device setup class of serial and parallel ports (GUID_DEVCLASS_PORTS), spelled out so that
// no GUID library is needed.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A text value of `size` bytes as Windows stores it: it need not end with a NUL, and a list
// (REG_MULTI_SZ) gives its first text.
std::string FirstText(const std::vector<wchar_t>& data, DWORD size) {
  std::wstring text(data.data(), std::min<size_t>(data.size(), size / sizeof(wchar_t)));
  if (const size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
  return WideToUtf8(text);
}

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_MULTI_SZ || type == REG_EXPAND_SZ;
}

std::string Property(Win32SetupApi& calls, HDEVINFO devices, SP_DEVINFO_DATA& device,
                     DWORD property) {
  DWORD type = 0;
  DWORD size = 0;
  // The first call asks for the size.
  calls.SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (!calls.SetupDiGetDeviceRegistryPropertyW(
          devices, &device, property, &type, reinterpret_cast<BYTE*>(data.data()), size, nullptr) ||
      !IsText(type)) {
    return {};
  }
  return FirstText(data, size);
}

std::string TextValue(Win32SetupApi& calls, HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (calls.RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      !IsText(type) || size == 0) {
    return {};
  }
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (calls.RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                             &size) != ERROR_SUCCESS ||
      !IsText(type)) {
    return {};
  }
  return FirstText(data, size);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

// The "PortName" value of the device's hardware key: the COM name Windows gave it.
std::string PortNameOf(Win32SetupApi& calls, HDEVINFO devices, SP_DEVINFO_DATA& device) {
  const HKEY key =
      calls.SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == nullptr || key == INVALID_HANDLE_VALUE) return {};
  std::string name = TextValue(calls, key, L"PortName");
  calls.RegCloseKey(key);
  // Windows does not mind the case of a port's name; the port and the list take "COMn".
  if (StartsWithNoCase(name, "COM")) name.replace(0, 3, "COM");
  return name;
}

std::string InstanceIdOf(Win32SetupApi& calls, HDEVINFO devices, SP_DEVINFO_DATA& device) {
  DWORD required = 0;
  calls.SetupDiGetDeviceInstanceIdW(devices, &device, nullptr, 0, &required);
  if (required == 0) return {};
  std::vector<wchar_t> id(required + 1, L'\0');
  if (!calls.SetupDiGetDeviceInstanceIdW(devices, &device, id.data(), required, nullptr)) return {};
  return WideToUtf8(id.data());
}

// On a USB bus: a USB device, or one of FTDI's own bus driver, whose ports hang below it.
bool OnUsb(const std::string& hardware_id) {
  return StartsWithNoCase(hardware_id, "USB\\") || StartsWithNoCase(hardware_id, "FTDIBUS\\");
}

// "USB-SERIAL CH340 (COM12)" without " (COM12)": the port's name is shown beside it anyway.
std::string WithoutPortName(const std::string& name, const std::string& port_name) {
  const std::string suffix = " (" + port_name + ")";
  if (name.size() > suffix.size() && name.ends_with(suffix)) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

}  // namespace

std::vector<Win32PortDevice> PortsClassDevices(Win32SetupApi& calls) {
  const HDEVINFO devices =
      calls.SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return {};
  std::vector<Win32PortDevice> found;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; calls.SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    Win32PortDevice port;
    port.port_name = PortNameOf(calls, devices, device);
    // The class also holds parallel ports (LPT1) and devices whose driver gave no name.
    if (!Win32PortPath(port.port_name)) continue;
    port.friendly_name = Property(calls, devices, device, SPDRP_FRIENDLYNAME);
    port.description = Property(calls, devices, device, SPDRP_DEVICEDESC);
    port.hardware_id = Property(calls, devices, device, SPDRP_HARDWAREID);
    port.manufacturer = Property(calls, devices, device, SPDRP_MFG);
    port.service = Property(calls, devices, device, SPDRP_SERVICE);
    port.instance_id = InstanceIdOf(calls, devices, device);
    found.push_back(std::move(port));
  }
  calls.SetupDiDestroyDeviceInfoList(devices);
  return found;
}

std::vector<std::pair<std::string, std::string>> SerialCommMap(Win32SetupApi& calls) {
  std::vector<std::pair<std::string, std::string>> map;
  HKEY key = nullptr;
  if (calls.RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                          &key) != ERROR_SUCCESS) {
    return map;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    std::vector<wchar_t> data(256, L'\0');
    DWORD name_size = static_cast<DWORD>(std::size(name));
    DWORD data_size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LSTATUS result = calls.RegEnumValueW(key, index, name, &name_size, nullptr, &type,
                                               reinterpret_cast<BYTE*>(data.data()), &data_size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    map.emplace_back(WideToUtf8(std::wstring_view(name, name_size)), FirstText(data, data_size));
  }
  calls.RegCloseKey(key);
  return map;
}

std::vector<SerialPortInfo> DiscoverSerialPorts(Win32SetupApi& calls) {
  std::vector<SerialPortInfo> ports;
  for (const Win32PortDevice& device : PortsClassDevices(calls)) {
    SerialPortInfo port;
    port.device = device.port_name;
    port.driver = device.service;
    port.usb = OnUsb(device.hardware_id);
    port.manufacturer = device.manufacturer;
    port.product = WithoutPortName(
        device.friendly_name.empty() ? device.description : device.friendly_name, port.device);
    port.hardware_id = device.hardware_id;
    ports.push_back(std::move(port));
  }
  for (SerialPortInfo& listed : PortsOfSerialCommMap(SerialCommMap(calls))) {
    const bool known = std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& port) {
      return port.device == listed.device;
    });
    if (!known) ports.push_back(std::move(listed));
  }
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return DeviceNameLess(a.device, b.device);
  });
  return ports;
}

std::vector<SerialPortInfo> DiscoverSerialPorts(const DiscoveryRoots&) {
  return DiscoverSerialPorts(SystemSetupApi());
}

}  // namespace verup::serial
