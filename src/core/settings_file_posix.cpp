// The settings file on a POSIX system: written beside its final name for the owner alone,
// synced, then renamed over it, and the folder synced so that the new name survives a power cut.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/kept_settings.h"
#include "core/ports.h"
#include "core/settings_copies.h"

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

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A temporary file of our own beside `path`: mkstemp creates it for the owner alone (0600),
// whatever the umask.
int CreateTemp(const std::string& path, std::string& temp) {
  temp = FolderOf(path) + ".verup-settings-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw SaveFailure(path, errno);
  return fd;
}

void SyncFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the file itself is on the disk: a folder we cannot open is no failure
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void CheckSettingsFileWritable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw SaveFailure(path, EISDIR);
  std::string temp;
  const int fd = CreateTemp(path, temp);
  ::close(fd);
  ::unlink(temp.c_str());
}

void SaveSettingsFile(const std::string& path, std::string_view file_text) {
  std::string temp;
  const int fd = CreateTemp(path, temp);
  try {
    WriteAll(fd, file_text, path);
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
  SyncFolder(path);
}

std::string SettingsCopiesFolder() {
  // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/verup";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.local/state/verup";
}

std::tm LocalCalendarTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace verup
