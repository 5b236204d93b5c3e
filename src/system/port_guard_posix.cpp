/*
 * Resolves a device to its real path and, from construction to destruction, holds a lock file
 * named by the user id and the key's hash.
 */
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "system/exclusive_lock.h"
#include "system/guard_directory_posix.h"
#include "system/instance_lock.h"
#include "system/port_guard.h"

namespace verup::system {

std::string PortGuardKey(const std::string& device) {
  // realpath allocates its result with malloc, so free releases it.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(device.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : device;
}

PortGuard::PortGuard(const std::string& key) {
  const uid_t uid = ::getuid();
  const std::string dir = GuardDirectory(uid, std::getenv("XDG_RUNTIME_DIR"));
  // The members keep their defaults: neither Held() nor AnotherUpdateRuns() is true.
  if (dir.empty()) return;
  const ExclusiveLock lock = TryExclusiveLock(dir + "/" + kGuardName + "-" + std::to_string(uid) +
                                              "-port-" + PortGuardHash(key) + ".lock");
  lock_ = lock.handle;
  held_ = lock.held;
  another_runs_ = lock.another_holds;
}

PortGuard::~PortGuard() {
  ReleaseExclusiveLock({lock_, held_, another_runs_});
}

}  // namespace verup::system
