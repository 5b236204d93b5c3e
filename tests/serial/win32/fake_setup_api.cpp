/*
 * Answers device discovery from two lists that a test fills, with no real hardware behind them. A
 * caller opens the device list, enumerates it, and hands each SP_DEVINFO_DATA back to read
 * properties, the instance id or the hardware key; DevInst, the index plus one, ties these calls
 * to an entry of `ports_class`. The registry calls tell device keys from the SERIALCOMM key by the
 * number in the handle. SetupAPI calls report failure through the thread's last error, registry
 * calls through their return value. Opening and closing move one shared counter.
 */
#include "fake_setup_api.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace verup::serial::testing {
namespace {

// Handles as the fake gives them: never dereferenced, only told apart.
const HDEVINFO kPortsList = reinterpret_cast<HDEVINFO>(uintptr_t{0x1000});
const HKEY kSerialCommKey = reinterpret_cast<HKEY>(uintptr_t{0x2000});
// What is added is DevInst, which starts at 1: the first device's key is 0x3001, and 0x3000 itself
// belongs to none.
constexpr uintptr_t kDeviceKeys = 0x3000;  // + the device's index

constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

BOOL Fail(DWORD error) {
  ::SetLastError(error);
  return FALSE;
}

// A text as the registry stores it: UTF-16 with its terminating NUL.
std::wstring Stored(std::wstring_view text) {
  // The NUL counts in size(): "COM3" is stored as 5 characters, so 10 bytes with the two-byte
  // wchar_t of Windows.
  return std::wstring(text) + L'\0';
}

// A list of texts (REG_MULTI_SZ): each with its NUL, and one more at the end.
std::wstring StoredList(const std::vector<std::wstring>& texts) {
  std::wstring stored;
  for (const std::wstring& text : texts)
    stored += Stored(text);
  // "A" and "BC" become A, NUL, BC, NUL, NUL: 6 characters.
  return stored + L'\0';
}

// Copies `stored` into a caller's buffer of `*size` bytes as RegQueryValueExW does: the size
// asked when `data` is null, ERROR_MORE_DATA when the buffer is short.
LSTATUS CopyValue(const std::wstring& stored, LPBYTE data, LPDWORD size) {
  const DWORD bytes = static_cast<DWORD>(stored.size() * sizeof(wchar_t));
  // `*size` carries the room in and the length out, so the room is read before it is overwritten.
  // With 10 bytes stored and room for 4, the caller gets ERROR_MORE_DATA and finds 10 in `*size`.
  const DWORD room = *size;
  *size = bytes;
  if (data == nullptr) return ERROR_SUCCESS;
  if (room < bytes) return ERROR_MORE_DATA;
  std::memcpy(data, stored.data(), bytes);
  return ERROR_SUCCESS;
}

}  // namespace

// DevInst 0 is a structure that was never enumerated, and ports_class.size() is the last valid
// number. The pointer leads into the vector, so it holds only until `ports_class` changes.
const FakeSetupApi::Device* FakeSetupApi::DeviceOf(HDEVINFO devices,
                                                   PSP_DEVINFO_DATA device) const {
  if (devices != kPortsList || device == nullptr || device->cbSize != sizeof(SP_DEVINFO_DATA) ||
      device->DevInst == 0 || device->DevInst > ports_class.size()) {
    return nullptr;
  }
  return &ports_class[device->DevInst - 1];
}

HDEVINFO FakeSetupApi::SetupDiGetClassDevsW(const GUID* class_guid, PCWSTR, HWND, DWORD flags) {
  if (setup_api_fails) {
    ::SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return INVALID_HANDLE_VALUE;
  }
  // Only the present ports: a list of every port ever installed would show unplugged adapters.
  if (class_guid == nullptr || std::memcmp(class_guid, &kPortsClass, sizeof kPortsClass) != 0 ||
      flags != DIGCF_PRESENT) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Each list given counts, though all share one handle value; SetupDiDestroyDeviceInfoList takes
  // one off.
  ++open_handles_;
  return kPortsList;
}

BOOL FakeSetupApi::SetupDiEnumDeviceInfo(HDEVINFO devices, DWORD index, PSP_DEVINFO_DATA device) {
  if (devices != kPortsList) return Fail(ERROR_INVALID_HANDLE);
  if (device == nullptr || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  if (index >= ports_class.size()) return Fail(ERROR_NO_MORE_ITEMS);
  // Only DevInst is filled in; the other fields stay as the caller left them.
  device->DevInst = index + 1;
  return TRUE;
}

BOOL FakeSetupApi::SetupDiGetDeviceRegistryPropertyW(HDEVINFO devices, PSP_DEVINFO_DATA device,
                                                     DWORD property, PDWORD type, PBYTE buffer,
                                                     DWORD size, PDWORD required) {
  const Device* found = DeviceOf(devices, device);
  if (found == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::wstring stored;
  DWORD stored_type = REG_SZ;
  switch (property) {
    case SPDRP_FRIENDLYNAME:
      if (!found->friendly_name.empty()) stored = Stored(found->friendly_name);
      break;
    case SPDRP_DEVICEDESC:
      if (!found->description.empty()) stored = Stored(found->description);
      break;
    case SPDRP_MFG:
      if (!found->manufacturer.empty()) stored = Stored(found->manufacturer);
      break;
    case SPDRP_SERVICE:
      if (!found->service.empty()) stored = Stored(found->service);
      break;
    case SPDRP_HARDWAREID:
      if (!found->hardware_ids.empty()) stored = StoredList(found->hardware_ids);
      stored_type = REG_MULTI_SZ;
      break;
    default:
      break;
  }
  // A stored text has at least its NUL, so empty means that the device lacks the property or that
  // the switch does not know it.
  if (stored.empty()) return Fail(ERROR_INVALID_DATA);
  const DWORD bytes = static_cast<DWORD>(stored.size() * sizeof(wchar_t));
  if (type != nullptr) *type = stored_type;
  // Type and size are given before the buffer is judged, so a first call without a buffer learns
  // how much to allocate although it fails.
  if (required != nullptr) *required = bytes;
  if (buffer == nullptr || size < bytes) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, stored.data(), bytes);
  return TRUE;
}

BOOL FakeSetupApi::SetupDiGetDeviceInstanceIdW(HDEVINFO devices, PSP_DEVINFO_DATA device, PWSTR id,
                                               DWORD size, PDWORD required) {
  const Device* found = DeviceOf(devices, device);
  if (found == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Counted in characters with the NUL, where the property call above counts bytes.
  const DWORD chars = static_cast<DWORD>(found->instance_id.size() + 1);
  if (required != nullptr) *required = chars;
  if (id == nullptr || size < chars) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(id, found->instance_id.c_str(), chars * sizeof(wchar_t));
  return TRUE;
}

HKEY FakeSetupApi::SetupDiOpenDevRegKey(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD scope,
                                        DWORD, DWORD key_type, REGSAM) {
  const Device* found = DeviceOf(devices, device);
  // The port's name is in the hardware key (DIREG_DEV), not in the driver's.
  if (found == nullptr || scope != DICS_FLAG_GLOBAL || key_type != DIREG_DEV) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    // Failure is INVALID_HANDLE_VALUE and not null, so a null test would miss it.
    return static_cast<HKEY>(INVALID_HANDLE_VALUE);
  }
  ++open_handles_;
  return reinterpret_cast<HKEY>(kDeviceKeys + device->DevInst);
}

BOOL FakeSetupApi::SetupDiDestroyDeviceInfoList(HDEVINFO devices) {
  if (devices != kPortsList) return Fail(ERROR_INVALID_HANDLE);
  --open_handles_;
  return TRUE;
}

LSTATUS FakeSetupApi::RegOpenKeyExW(HKEY parent, LPCWSTR name, DWORD, REGSAM, PHKEY key) {
  if (parent != HKEY_LOCAL_MACHINE || name == nullptr ||
      std::wstring_view(name) != L"HARDWARE\\DEVICEMAP\\SERIALCOMM") {
    return ERROR_FILE_NOT_FOUND;
  }
  // Windows makes the key when the first port appears.
  if (serial_comm.empty()) return ERROR_FILE_NOT_FOUND;
  ++open_handles_;
  *key = kSerialCommKey;
  return ERROR_SUCCESS;
}

LSTATUS FakeSetupApi::RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                                       LPDWORD size) {
  const uintptr_t number = reinterpret_cast<uintptr_t>(key);
  // With two devices the valid keys are 0x3001 and 0x3002; the SERIALCOMM key lies below the range
  // and is refused.
  if (number <= kDeviceKeys || number > kDeviceKeys + ports_class.size()) {
    return ERROR_INVALID_HANDLE;
  }
  const Device& device = ports_class[number - kDeviceKeys - 1];
  if (name == nullptr || std::wstring_view(name) != L"PortName" || device.port_name.empty()) {
    return ERROR_FILE_NOT_FOUND;
  }
  if (type != nullptr) *type = REG_SZ;
  return CopyValue(Stored(device.port_name), data, size);
}

LSTATUS FakeSetupApi::RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD,
                                    LPDWORD type, LPBYTE data, LPDWORD size) {
  if (key != kSerialCommKey) return ERROR_INVALID_HANDLE;
  if (index >= serial_comm.size()) return ERROR_NO_MORE_ITEMS;
  const auto& [kernel_name, port_name] = serial_comm[index];
  // The name's size in characters: room for its NUL in, the characters without it out.
  if (*name_size < kernel_name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, kernel_name.c_str(), (kernel_name.size() + 1) * sizeof(wchar_t));
  *name_size = static_cast<DWORD>(kernel_name.size());
  if (type != nullptr) *type = REG_SZ;
  // If only the data buffer is short, `*name_size` has already been cut to the length without the
  // NUL. A retry must set it to the full room again, or the name check above refuses it.
  return CopyValue(Stored(port_name), data, size);
}

LSTATUS FakeSetupApi::RegCloseKey(HKEY key) {
  const uintptr_t number = reinterpret_cast<uintptr_t>(key);
  // A device key is judged by the present size of `ports_class`, so the list must not shrink while
  // such a key is open.
  if (key != kSerialCommKey && (number <= kDeviceKeys || number > kDeviceKeys + ports_class.size()))
    return ERROR_INVALID_HANDLE;
  --open_handles_;
  return ERROR_SUCCESS;
}

}  // namespace verup::serial::testing
