#include "core/settings_copies.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/ports.h"

namespace verup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCopyPrefix = "settings-";
constexpr std::string_view kCopySuffix = ".txt";

fs::path PathOfUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8OfPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string LocalTime(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const std::tm local = LocalCalendarTime(seconds);
  char text[64];
  const size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

// The model as part of a file name: the adapter names it, so only letters, digits, '-' and '_'.
std::string NamePart(std::string_view model) {
  std::string part;
  for (const char c : model.substr(0, 16)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    part.push_back(plain ? c : '_');
  }
  return part.empty() ? "TA" : part;
}

bool IsCopyName(const std::string& name) {
  return name.starts_with(kCopyPrefix) && name.ends_with(kCopySuffix);
}

// All but the newest copies go; the names begin with their time, so they sort by age.
void RemoveOldCopies(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> copies;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = Utf8OfPath(entry.path().filename());
    if (IsCopyName(name) && entry.is_regular_file(error)) copies.push_back(entry.path());
  }
  if (copies.size() <= static_cast<size_t>(kKeptSettingsCopies)) return;
  std::sort(copies.begin(), copies.end());
  const size_t excess = copies.size() - static_cast<size_t>(kKeptSettingsCopies);
  for (size_t i = 0; i < excess; ++i)
    fs::remove(copies[i], error);
}

}  // namespace

std::string SettingsFileTime(std::chrono::system_clock::time_point when) {
  return LocalTime(when, "%Y-%m-%d %H:%M:%S");
}

std::string KeepSettingsCopy(const std::string& folder, const SettingsFileHeader& header,
                             std::string_view listing, std::chrono::system_clock::time_point when) {
  if (folder.empty()) throw EInOutError("no folder for the settings copies (HOME is not set)");
  const fs::path dir = PathOfUtf8(folder);
  std::error_code error;
  if (!fs::is_directory(dir, error)) {
    fs::create_directories(dir, error);
    if (error) throw EInOutError(folder + ": " + error.message());
  }
  // The folder holds phone numbers and the like: the owner's alone, also when it was there before.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) throw EInOutError(folder + ": " + error.message());

  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  const std::string stamp = LocalTime(when, "%Y%m%d-%H%M%S");
  fs::path file;
  // Two copies within the same millisecond (a second update at once) get names of their own.
  for (int n = 0;; ++n) {
    char ms[16];
    std::snprintf(ms, sizeof ms, "%03d", static_cast<int>(millis));
    std::string name = std::string(kCopyPrefix) + stamp + "-" + ms + "-" + NamePart(header.model);
    if (n > 0) name += "-" + std::to_string(n);
    file = dir / PathOfUtf8(name + std::string(kCopySuffix));
    if (!fs::exists(file, error)) break;
    if (n == 99) throw EInOutError(folder + ": no free name for a copy");
  }
  const std::string path = Utf8OfPath(file);
  SaveSettingsFile(path, SettingsFileText(listing, header));
  RemoveOldCopies(dir);
  return path;
}

}  // namespace verup
