// The settings file on a POSIX system: written beside its final name for the owner alone,
// synced, then renamed over it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/kept_settings.h"
#include "core/ports.h"

namespace verup {
namespace {

EInOutError SaveFailure(const std::string& path, int error) {
  return EInOutError(path + ": " + std::strerror(error), error);
}

void WriteAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw SaveFailure(path, n < 0 ? errno : EIO);
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void SaveSettingsFile(const std::string& path, std::string_view listing) {
  const size_t slash = path.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                     ".verup-settings-XXXXXX";
  // mkstemp creates the file for the owner alone (0600), whatever the umask.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw SaveFailure(path, errno);
  try {
    WriteAll(fd, SettingsFileText(listing), path);
    if (::fsync(fd) != 0) throw SaveFailure(path, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw SaveFailure(path, error);
  }
}

}  // namespace verup
