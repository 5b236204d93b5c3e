// Serial ports from the registry: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM holds one value per port
// that is present now, its name the kernel device and its data the port name. Windows gives no
// USB names there; finding them would take SetupAPI.
#include <windows.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/win32_text.h"
#include "serial/port_discovery.h"

namespace verup::serial {

std::vector<SerialPortInfo> DiscoverSerialPorts(const DiscoveryRoots&) {
  std::vector<std::pair<std::string, std::string>> map;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return {};
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    wchar_t data[256];
    DWORD name_size = static_cast<DWORD>(std::size(name));
    DWORD data_size = sizeof data;
    DWORD type = 0;
    const LONG result = ::RegEnumValueW(key, index, name, &name_size, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &data_size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    // The data need not end with a NUL: take the characters it holds, up to any NUL.
    std::wstring port(data, data_size / sizeof(wchar_t));
    if (const size_t nul = port.find(L'\0'); nul != std::wstring::npos) port.resize(nul);
    map.emplace_back(WideToUtf8(std::wstring_view(name, name_size)), WideToUtf8(port));
  }
  ::RegCloseKey(key);
  return PortsOfSerialCommMap(map);
}

}  // namespace verup::serial
