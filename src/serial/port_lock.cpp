#include "serial/port_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/ports.h"
#include "serial/port_users.h"
#include "serial/unique_fd.h"

namespace verup::serial {
namespace {

// Another program may take or replace the lock between our look and our link; we look again a
// few times, then give up rather than loop against something that keeps rewriting it.
constexpr int kAttempts = 5;

// The lock files this process holds. A lock file naming our PID is another port's of ours when
// it is listed here, else a leftover that is ours to take. Acquire and Release run under the
// mutex, so that two ports of this process never both take one.
struct HeldLocks {
  std::mutex mutex;
  std::set<std::string> files;
};

HeldLocks& Held() {
  static HeldLocks held;
  return held;
}

// The PID in a lock file: ASCII digits with blanks around them ("%10d\n" as written by nearly
// every program), or the 4-byte binary int of old ones, which always holds a zero byte.
std::optional<pid_t> ParseOwner(std::string_view text) {
  if (text.size() == sizeof(int32_t) && text.find('\0') != std::string_view::npos) {
    int32_t pid = 0;
    std::memcpy(&pid, text.data(), sizeof pid);
    if (pid > 0) return static_cast<pid_t>(pid);
    return std::nullopt;
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  int pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || pid <= 0) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

struct ExistingLock {
  enum Kind {
    kNone,        // no lock file
    kOurs,        // names this process
    kLive,        // names a process that is running
    kStale,       // names a process that is gone
    kUnreadable,  // not a regular file, not readable, or names no process
  };
  Kind kind = kNone;
  pid_t owner = 0;
  dev_t device = 0;  // which file was read, so that only that one is removed as stale
  ino_t inode = 0;
};

ExistingLock Inspect(const std::string& file) {
  // No symbolic links and nothing that could block (a FIFO): the directory is world-writable.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    return {errno == ENOENT ? ExistingLock::kNone : ExistingLock::kUnreadable};
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {ExistingLock::kUnreadable};
  char text[64];
  ssize_t n = 0;
  do {
    n = ::read(fd.Get(), text, sizeof text);
  } while (n < 0 && errno == EINTR);
  if (n < 0 || n == static_cast<ssize_t>(sizeof text)) return {ExistingLock::kUnreadable};
  const std::optional<pid_t> owner = ParseOwner(std::string_view(text, static_cast<size_t>(n)));
  if (!owner) return {ExistingLock::kUnreadable};

  ExistingLock lock{ExistingLock::kLive, *owner, info.st_dev, info.st_ino};
  if (*owner == ::getpid()) {
    lock.kind = ExistingLock::kOurs;
  } else if (::kill(*owner, 0) != 0 && errno == ESRCH) {
    lock.kind = ExistingLock::kStale;  // EPERM: alive, another user's
  }
  return lock;
}

// False when the stale lock cannot be removed. A file replaced since it was read is left for the
// next look, so that we never remove a lock someone has just taken.
bool RemoveStale(const std::string& file, const ExistingLock& stale) {
  struct stat now {};
  if (::lstat(file.c_str(), &now) != 0) return errno == ENOENT;
  if (now.st_dev != stale.device || now.st_ino != stale.inode) return true;
  return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes our lock's content to a fresh file of the lock directory, to appear under the lock's
// name whole by link(); nullopt with errno set when the directory cannot take it.
std::optional<std::string> WriteOwnLock(const std::string& lock_dir) {
  std::string name = lock_dir + "/LTMP.XXXXXX";
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  char text[16];
  const int size = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  // Readable by all: other programs read the owner's PID from it.
  if (::fchmod(fd.Get(), 0644) != 0 || !WriteAll(fd.Get(), text, static_cast<size_t>(size))) {
    const int error = errno;  // for the caller's message
    ::unlink(name.c_str());
    errno = error;
    return std::nullopt;
  }
  return name;
}

// Our lock's content under a name of its own, removed once linked to the lock's name or not.
struct TempFile {
  std::optional<std::string> name;
  TempFile() = default;
  ~TempFile() {
    if (name) ::unlink(name->c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

}  // namespace

PortLock::PortLock(PortLock&& other) noexcept
    : file_(std::exchange(other.file_, std::string())),
      not_written_(std::exchange(other.not_written_, std::string())) {}

PortLock& PortLock::operator=(PortLock&& other) noexcept {
  if (this != &other) {
    Release();
    file_ = std::exchange(other.file_, std::string());
    not_written_ = std::exchange(other.not_written_, std::string());
  }
  return *this;
}

PortLock PortLock::Unwritten(std::string why) {
  PortLock lock;
  lock.not_written_ = std::move(why);
  return lock;
}

bool PortLock::Intact() const {
  return !file_.empty() && Inspect(file_).kind == ExistingLock::kOurs;
}

PortLock PortLock::Acquire(const std::string& device, const std::string& lock_dir) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(device.c_str(), nullptr),
                                                         &std::free);
  if (!real) {
    const int error = errno;
    throw verup::EComPort("cannot open " + device + ": " + std::generic_category().message(error),
                          RefusalOf(device, error));
  }
  const std::string_view real_path = real.get();
  const std::string file =
      lock_dir + "/LCK.." + std::string(real_path.substr(real_path.rfind('/') + 1));

  HeldLocks& held = Held();
  const std::lock_guard guard(held.mutex);
  TempFile temp;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const ExistingLock existing = Inspect(file);
    switch (existing.kind) {
      case ExistingLock::kOurs:
        if (held.files.count(file) != 0) {
          throw verup::EComPort(device + " is locked by another port of this process",
                                RefusalOf(device, EBUSY));
        }
        // Left by an earlier opening of ours, or by a gone process that had our PID.
        held.files.insert(file);
        return PortLock(file);
      case ExistingLock::kLive:
        throw verup::EPortNotOurs(
            device + " is locked by " + DescribeProcess(existing.owner) + " (" + file + ")",
            DescribeProcess(existing.owner), RefusalOf(device, EBUSY, existing.owner));
      case ExistingLock::kUnreadable:
        throw verup::EComPort(device + " is locked by " + file +
                                  ", which names no process; remove it if the device is free",
                              RefusalOf(device, EBUSY));
      case ExistingLock::kStale:
        // A gone program's lock we may not remove (another user's, in a sticky directory)
        // keeps out nobody: go on as when the directory is not writable.
        if (!RemoveStale(file, existing)) {
          return Unwritten("no lock file for " + device + ": the stale " + file +
                           " cannot be removed");
        }
        continue;
      case ExistingLock::kNone:
        break;
    }
    // Without a lock directory we may write, the locks of others still count, but a port that
    // nobody holds is not refused for want of a lock of our own.
    if (!temp.name) {
      temp.name = WriteOwnLock(lock_dir);
      if (!temp.name) {
        const int error = errno;
        return Unwritten("no lock file for " + device + ": cannot write in " + lock_dir + ": " +
                         std::generic_category().message(error));
      }
    }
    // link() fails when the name exists: of two programs locking at once, only one wins.
    if (::link(temp.name->c_str(), file.c_str()) == 0) {
      held.files.insert(file);
      return PortLock(file);
    }
    // Other failures: a file system without hard links; go on without a lock file.
    if (errno != EEXIST) {
      const int error = errno;
      return Unwritten("no lock file for " + device + ": cannot link in " + lock_dir + ": " +
                       std::generic_category().message(error));
    }
  }
  throw verup::EComPort(device + ": the lock file " + file + " keeps changing");
}

void PortLock::Release() {
  if (file_.empty()) return;
  HeldLocks& held = Held();
  const std::lock_guard guard(held.mutex);
  // Only a lock that still names us: another program may have taken the name meanwhile.
  if (Inspect(file_).kind == ExistingLock::kOurs) ::unlink(file_.c_str());
  held.files.erase(file_);
  file_.clear();
}

}  // namespace verup::serial
