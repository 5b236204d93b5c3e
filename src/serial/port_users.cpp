#include "serial/port_users.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace verup::serial {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(b.st_mode)) return S_ISCHR(a.st_mode) && a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<pid_t> ProcessId(const char* name) {
  const char* const end = name + std::strlen(name);
  int pid = 0;
  const auto [stop, error] = std::from_chars(name, end, pid);
  if (name == end || error != std::errc() || stop != end || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Whether one of the process's descriptors refers to `target`; false when they cannot be read.
bool Uses(int proc, pid_t pid, const struct stat& target) {
  char path[32];
  std::snprintf(path, sizeof path, "%d/fd", static_cast<int>(pid));
  const int fds = ::openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fds < 0) return false;  // gone meanwhile, or another user's
  const Dir dir(::fdopendir(fds));
  if (!dir) {
    ::close(fds);
    return false;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    // stat follows the descriptor's link to the open file itself.
    struct stat info {};
    if (::fstatat(fds, entry->d_name, &info, 0) == 0 && SameFile(info, target)) return true;
  }
  return false;
}

}  // namespace

// One directory read per process and one stat per descriptor: a few milliseconds on a desktop,
// cheap enough for every opening.
std::optional<pid_t> OtherProcessUsing(int fd) {
  struct stat target {};
  if (::fstat(fd, &target) != 0) return std::nullopt;
  const Dir proc(::opendir("/proc"));
  if (!proc) return std::nullopt;  // without /proc nobody can be seen
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::optional<pid_t> pid = ProcessId(entry->d_name);
    if (!pid || *pid == self) continue;
    if (Uses(::dirfd(proc.get()), *pid, target)) return pid;
  }
  return std::nullopt;
}

std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string DescribeProcess(pid_t pid) {
  const std::string id = "PID " + std::to_string(pid);
  const std::string name = ProcessName(pid);
  return name.empty() ? id : name + " (" + id + ")";
}

verup::PortRefusal RefusalOf(const std::string& device, int error, pid_t holder) {
  verup::PortRefusal refusal;
  refusal.device = device;
  refusal.error = error;
  if (holder > 0) {
    refusal.holder = holder;
    refusal.holder_name = ProcessName(holder);
  }
  return refusal;
}

}  // namespace verup::serial
