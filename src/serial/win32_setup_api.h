// The SetupAPI and registry calls that finding the machine's COM ports makes, and nothing else:
// the system's own (SystemSetupApi) in the programs, a fake machine in tests. Each call is the
// Win32 function of the same name, with its arguments and result; the SetupDi calls set the
// thread's last error as Windows does.
#pragma once

#include <windows.h>
// After <windows.h>, which it needs.
#include <setupapi.h>

namespace verup::serial {

class Win32SetupApi {
 public:
  virtual ~Win32SetupApi() = default;
  virtual HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, PCWSTR enumerator, HWND parent,
                                        DWORD flags) = 0;
  virtual BOOL SetupDiEnumDeviceInfo(HDEVINFO devices, DWORD index, PSP_DEVINFO_DATA device) = 0;
  virtual BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO devices, PSP_DEVINFO_DATA device,
                                                 DWORD property, PDWORD type, PBYTE buffer,
                                                 DWORD size, PDWORD required) = 0;
  virtual BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO devices, PSP_DEVINFO_DATA device, PWSTR id,
                                           DWORD size, PDWORD required) = 0;
  virtual HKEY SetupDiOpenDevRegKey(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD scope,
                                    DWORD profile, DWORD key_type, REGSAM access) = 0;
  virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO devices) = 0;
  virtual LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR name, DWORD options, REGSAM access,
                                PHKEY key) = 0;
  virtual LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                   LPBYTE data, LPDWORD size) = 0;
  virtual LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size,
                                LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) = 0;
  virtual LSTATUS RegCloseKey(HKEY key) = 0;
};

// The calls of the running system.
Win32SetupApi& SystemSetupApi();

}  // namespace verup::serial
