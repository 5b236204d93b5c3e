#include "serial/win32_device_identity.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <vector>

namespace verup::serial {
namespace {

// The device setup class of serial and parallel ports (GUID_DEVCLASS_PORTS), spelled out so that
// no GUID library is needed.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();  // the terminating NUL
  return utf8;
}

// The "PortName" value of the device's hardware key: the COM name Windows gave it.
std::wstring PortNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  const HKEY key =
      ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t name[64] = {};
  DWORD size = sizeof name - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result =
      ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  ::RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  return name;
}

}  // namespace

std::optional<std::string> Win32PortInstance(const std::string& port_name) {
  const std::wstring wanted(port_name.begin(), port_name.end());  // "COMn" is ASCII
  const HDEVINFO devices = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> instance;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; !instance && ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    if (_wcsicmp(PortNameOf(devices, device).c_str(), wanted.c_str()) != 0) continue;
    std::vector<wchar_t> id(512);
    if (::SetupDiGetDeviceInstanceIdW(devices, &device, id.data(), static_cast<DWORD>(id.size()),
                                      nullptr)) {
      instance = Utf8(id.data());
    }
  }
  ::SetupDiDestroyDeviceInfoList(devices);
  return instance;
}

}  // namespace verup::serial
