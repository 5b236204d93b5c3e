#include <windows.h>

#include "core/win32_text.h"
#include "system/exclusive_lock.h"
#include "system/instance_lock.h"

namespace verup::system {
namespace {

std::string UserName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (!::GetUserNameW(name, &size)) return "user";
  return WideToUtf8(name);
}

}  // namespace

ExclusiveLock TryExclusiveLock(const std::string& name) {
  ExclusiveLock lock;
  // Without a "Global\" prefix the name lives in the user's session: another user's copy, in a
  // session of its own, is not seen. The system releases the mutex with the process, so a copy
  // that crashed leaves nothing behind.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) {
    lock.another_holds = error == ERROR_ACCESS_DENIED;  // made by a copy running elevated
    return lock;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    lock.another_holds = true;
    return lock;
  }
  lock.handle = reinterpret_cast<std::intptr_t>(mutex);
  lock.held = true;
  return lock;
}

void ReleaseExclusiveLock(const ExclusiveLock& lock) {
  if (lock.held) ::CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
}

InstanceLock::InstanceLock() {
  base_path_ = std::string(kGuardName) + "-" + UserName();
  const ExclusiveLock lock = TryExclusiveLock(kGuardName);
  lock_ = lock.handle;
  held_ = lock.held;
  another_runs_ = lock.another_holds;
}

InstanceLock::~InstanceLock() {
  ReleaseExclusiveLock({lock_, held_, another_runs_});
}

}  // namespace verup::system
