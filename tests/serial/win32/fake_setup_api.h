// A machine's COM ports for the tests of the Windows discovery: the SetupAPI and registry calls
// that discovery makes, answered from lists of devices as Windows answers them (a size asked
// first, ERROR_INSUFFICIENT_BUFFER and ERROR_MORE_DATA for a short buffer, ERROR_NO_MORE_ITEMS
// at the end, ERROR_INVALID_DATA for a property the device does not have), counting the lists
// and keys left open.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "serial/win32_setup_api.h"

namespace verup::serial::testing {

class FakeSetupApi : public Win32SetupApi {
 public:
  // A present device of the Ports class; an empty text is a value or property it does not have.
  struct Device {
    std::wstring port_name;  // PortName in its hardware key
    std::wstring friendly_name;
    std::wstring description;
    std::vector<std::wstring> hardware_ids;  // most specific first
    std::wstring manufacturer;
    std::wstring service;
    std::wstring instance_id;
  };

  std::vector<Device> ports_class;
  // HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: kernel device name, port name.
  std::vector<std::pair<std::wstring, std::wstring>> serial_comm;
  bool setup_api_fails = false;  // SetupDiGetClassDevsW gives no list (no SetupAPI service)

  // Device lists and registry keys opened and not closed.
  int OpenHandles() const { return open_handles_; }

  HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, PCWSTR enumerator, HWND parent,
                                DWORD flags) override;
  BOOL SetupDiEnumDeviceInfo(HDEVINFO devices, DWORD index, PSP_DEVINFO_DATA device) override;
  BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD property,
                                         PDWORD type, PBYTE buffer, DWORD size,
                                         PDWORD required) override;
  BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO devices, PSP_DEVINFO_DATA device, PWSTR id, DWORD size,
                                   PDWORD required) override;
  HKEY SetupDiOpenDevRegKey(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD scope, DWORD profile,
                            DWORD key_type, REGSAM access) override;
  BOOL SetupDiDestroyDeviceInfoList(HDEVINFO devices) override;
  LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR name, DWORD options, REGSAM access,
                        PHKEY key) override;
  LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD size) override;
  LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                        LPDWORD type, LPBYTE data, LPDWORD size) override;
  LSTATUS RegCloseKey(HKEY key) override;

 private:
  // The Ports class's device that SetupDiEnumDeviceInfo gave `device` for; null for another.
  const Device* DeviceOf(HDEVINFO devices, PSP_DEVINFO_DATA device) const;

  int open_handles_ = 0;
};

}  // namespace verup::serial::testing
