#include <windows.h>

#include <cctype>

#include "core/win32_text.h"
#include "system/exclusive_lock.h"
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
  const ExclusiveLock lock =
      TryExclusiveLock(std::string(kGuardName) + "-port-" + PortGuardHash(key));
  lock_ = lock.handle;
  held_ = lock.held;
  another_runs_ = lock.another_holds;
}

PortGuard::~PortGuard() {
  ReleaseExclusiveLock({lock_, held_, another_runs_});
}

}  // namespace verup::system
