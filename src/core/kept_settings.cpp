#include "core/kept_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/ansi.h"
#include "core/ports.h"

namespace verup {

namespace {

bool LineEnd(char c) {
  return c == '\r' || c == '\n';
}

void AppendSection(std::string& out, const char* heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  out += heading;
  out += '\n';
  for (const std::string& line : lines) {
    out += "  ";
    AppendAnsiAsUtf8(out, line);
    out += '\n';
  }
  out += '\n';
}

EInOutError SaveFailure(const std::string& path, int error) {
  return EInOutError(path + ": " + std::strerror(error));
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

std::vector<std::string> ListingCommands(std::string_view listing) {
  std::vector<std::string> commands;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = at;
    while (end < listing.size() && !LineEnd(listing[end]))
      ++end;
    if (end > at) commands.emplace_back(listing.substr(at, end - at));
    at = end + 1;
  }
  return commands;
}

std::string CommandOfLine(std::string_view line) {
  std::string command;
  for (char c : line) {
    if (!LineEnd(c)) command.push_back(c);
  }
  return command;
}

std::string KeptSettingsDetails(const KeptSettings& kept) {
  std::string details;
  AppendSection(details, "TAが受け付けなかった設定:", kept.refused);
  AppendSection(details, "TAから応答がなかった設定:", kept.unanswered);
  AppendSection(details, "バージョンアップ前の設定:", ListingCommands(kept.listing));
  while (details.ends_with('\n'))
    details.pop_back();
  return details;
}

std::string SettingsFileText(std::string_view listing) {
  std::string text;
  for (const std::string& command : ListingCommands(listing)) {
    text += command;
    text += '\n';
  }
  return text;
}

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
