#include "serial/device_identity.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

namespace verup::serial {
namespace {

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

// The first line of a small sysfs attribute, without its line end; nothing when unreadable.
std::optional<std::string> Attribute(const std::string& dir, const char* name) {
  std::ifstream file(dir + "/" + name);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// The USB device above the tty in sysfs: the nearest directory up from the tty's own that has
// idVendor and idProduct. Empty when the tty is not on USB.
std::string UsbFromSysfs(dev_t device, const std::string& sys) {
  const std::string root = RealPath(sys);
  if (root.empty()) return {};
  std::string dir = RealPath(sys + "/dev/char/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device)));
  while (dir.size() > root.size() && dir.starts_with(root + "/")) {
    const std::optional<std::string> vendor = Attribute(dir, "idVendor");
    const std::optional<std::string> product = Attribute(dir, "idProduct");
    if (vendor && product) {
      // Many cheap adapters have no serial number: vendor and product are all there is.
      const std::optional<std::string> serial = Attribute(dir, "serial");
      return "usb " + *vendor + ":" + *product + (serial ? " serial " + *serial : "");
    }
    dir.erase(dir.rfind('/'));
  }
  return {};
}

// The /dev/serial/by-id name that leads to `device`: the first in name order, so that two looks
// agree. Empty when none does.
std::string UsbFromById(dev_t device, const std::string& by_id) {
  DIR* dir = ::opendir(by_id.c_str());
  if (dir == nullptr) return {};
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    const std::string path = by_id + "/" + entry->d_name;
    if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  if (names.empty()) return {};
  std::string first = names.front();
  for (const std::string& name : names) {
    if (name < first) first = name;
  }
  return "by-id " + first;
}

}  // namespace

std::string DeviceIdentity::Describe() const {
  std::string text =
      "device " + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  if (!usb.empty()) text += ", " + usb;
  return text;
}

std::optional<DeviceIdentity> IdentifyDevice(const std::string& path, const IdentityRoots& roots) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
  DeviceIdentity identity{info.st_rdev, UsbFromSysfs(info.st_rdev, roots.sys)};
  if (identity.usb.empty()) identity.usb = UsbFromById(info.st_rdev, roots.by_id);
  return identity;
}

}  // namespace verup::serial
