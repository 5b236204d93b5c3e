/*
 * Forwards device enumeration and registry reads to Windows, through one stateless object shared
 * by the callers of SystemSetupApi. A caller goes from a device list to its entries, then to an
 * entry's properties, ID or registry key. The lists and keys opened on the way belong to the
 * caller, who must release them through the same interface.
 */
#include "serial/win32_setup_api.h"

namespace verup::serial {
namespace {

// The unnamed namespace matters: another source in verup::serial has its own SystemCalls, and two
// different classes of that name with external linkage would break the one-definition rule.
class SystemCalls : public Win32SetupApi {
 public:
  HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, PCWSTR enumerator, HWND parent,
                                DWORD flags) override {
    return ::SetupDiGetClassDevsW(class_guid, enumerator, parent, flags);
  }
  // Indexes start at 0 and the caller sets `device->cbSize` first. With two devices, 0 and 1
  // succeed and 2 gives FALSE with ERROR_NO_MORE_ITEMS.
  BOOL SetupDiEnumDeviceInfo(HDEVINFO devices, DWORD index, PSP_DEVINFO_DATA device) override {
    return ::SetupDiEnumDeviceInfo(devices, index, device);
  }
  BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD property,
                                         PDWORD type, PBYTE buffer, DWORD size,
                                         PDWORD required) override {
    return ::SetupDiGetDeviceRegistryPropertyW(devices, device, property, type, buffer, size,
                                               required);
  }
  BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO devices, PSP_DEVINFO_DATA device, PWSTR id, DWORD size,
                                   PDWORD required) override {
    return ::SetupDiGetDeviceInstanceIdW(devices, device, id, size, required);
  }
  // Failure is INVALID_HANDLE_VALUE, not null; a key obtained here is closed with RegCloseKey.
  HKEY SetupDiOpenDevRegKey(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD scope, DWORD profile,
                            DWORD key_type, REGSAM access) override {
    return ::SetupDiOpenDevRegKey(devices, device, scope, profile, key_type, access);
  }
  BOOL SetupDiDestroyDeviceInfoList(HDEVINFO devices) override {
    return ::SetupDiDestroyDeviceInfoList(devices);
  }
  LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR name, DWORD options, REGSAM access,
                        PHKEY key) override {
    return ::RegOpenKeyExW(parent, name, options, access, key);
  }
  LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD size) override {
    return ::RegQueryValueExW(key, name, reserved, type, data, size);
  }
  // Both sizes are read and overwritten, `name_size` in characters and `size` in bytes, so reset
  // them before each index: after a 4-character name, a 256-character buffer would otherwise be
  // offered as 4.
  LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                        LPDWORD type, LPBYTE data, LPDWORD size) override {
    return ::RegEnumValueW(key, index, name, name_size, reserved, type, data, size);
  }
  LSTATUS RegCloseKey(HKEY key) override { return ::RegCloseKey(key); }
};

}  // namespace

Win32SetupApi& SystemSetupApi() {
  static SystemCalls calls;
  return calls;
}

}  // namespace verup::serial
