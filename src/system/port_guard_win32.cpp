#include <windows.h>

#include <cctype>

#include "core/win32_text.h"
#include "system/instance_lock.h"
#include "system/port_guard.h"

namespace verup::system {

std::string PortGuardKey(const std::string& device) {
  std::string key = device.starts_with("\\\\.\\") ? device.substr(4) : device;
  for (char& c : key)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

PortGuard::PortGuard(const std::string& key) {
  // In the user's session, as the one-update mutex; released by the system with the process.
  const std::string name = std::string(kGuardName) + "-port-" + PortGuardHash(key);
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) {
    another_runs_ = error == ERROR_ACCESS_DENIED;  // made by a copy running elevated
    return;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    another_runs_ = true;
    return;
  }
  lock_ = reinterpret_cast<std::intptr_t>(mutex);
  held_ = true;
}

PortGuard::~PortGuard() {
  if (held_) ::CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

}  // namespace verup::system
