#include "system/exclusive_lock.h"
#include "system/guard_directory_posix.h"
#include "system/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace verup::system {
namespace {

// A directory of `uid` that nobody else may enter or change.
bool IsPrivateDirectory(const struct stat& st, uid_t uid) {
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

}  // namespace

std::string GuardDirectory(uid_t uid, const char* xdg_runtime_dir) {
  struct stat st {};
  if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/' &&
      ::stat(xdg_runtime_dir, &st) == 0 && IsPrivateDirectory(st, uid)) {
    return xdg_runtime_dir;
  }
  const std::string fallback = "/tmp/" + std::string(kGuardName) + "-" + std::to_string(uid);
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // lstat: a link planted under /tmp by someone else must not be followed.
  if (::lstat(fallback.c_str(), &st) != 0 || !IsPrivateDirectory(st, uid)) return {};
  return fallback;
}

ExclusiveLock TryExclusiveLock(const std::string& name) {
  ExclusiveLock lock;
  // The file stays when the lock goes: removing it could let a third program lock a new file of
  // the same name while the second still waits on the old one.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return lock;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    lock.another_holds = errno == EWOULDBLOCK;
    ::close(fd);
    return lock;
  }
  lock.handle = fd;
  lock.held = true;
  return lock;
}

void ReleaseExclusiveLock(const ExclusiveLock& lock) {
  if (lock.held) ::close(static_cast<int>(lock.handle));
}

InstanceLock::InstanceLock() {
  const uid_t uid = ::getuid();
  const std::string dir = GuardDirectory(uid, std::getenv("XDG_RUNTIME_DIR"));
  if (dir.empty()) return;
  base_path_ = dir + "/" + kGuardName + "-" + std::to_string(uid);
  const ExclusiveLock lock = TryExclusiveLock(base_path_ + ".lock");
  lock_ = lock.handle;
  held_ = lock.held;
  another_runs_ = lock.another_holds;
}

InstanceLock::~InstanceLock() {
  ReleaseExclusiveLock({lock_, held_, another_runs_});
}

}  // namespace verup::system
