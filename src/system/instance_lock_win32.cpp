#include <windows.h>

#include "core/win32_text.h"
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

InstanceLock::InstanceLock() {
  // Without a "Global\" prefix the name lives in the user's session: another user's copy, in a
  // session of its own, is not seen. The system releases the mutex with the process, so a copy
  // that crashed leaves nothing behind.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Utf8ToWide(kGuardName).c_str());
  const DWORD error = ::GetLastError();
  base_path_ = std::string(kGuardName) + "-" + UserName();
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

InstanceLock::~InstanceLock() {
  if (held_) ::CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

}  // namespace verup::system
