#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "system/guard_directory_posix.h"
#include "system/instance_lock.h"
#include "system/port_guard.h"

namespace verup::system {

std::string PortGuardKey(const std::string& device) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(device.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : device;
}

PortGuard::PortGuard(const std::string& key) {
  const uid_t uid = ::getuid();
  const std::string dir = GuardDirectory(uid, std::getenv("XDG_RUNTIME_DIR"));
  if (dir.empty()) return;
  const std::string path =
      dir + "/" + kGuardName + "-" + std::to_string(uid) + "-port-" + PortGuardHash(key) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // The file stays: removing it could let a third program lock a new file of the same name while
  // the second still waits on the old one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    another_runs_ = errno == EWOULDBLOCK;
    ::close(fd);
    return;
  }
  lock_ = fd;
  held_ = true;
}

PortGuard::~PortGuard() {
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
}

}  // namespace verup::system
