// Which device a port's name leads to, so that a reopen in the same session can tell the device
// it opened first from another one put behind the same name: its device number, and for a USB
// adapter its USB identity (vendor, product and serial number from sysfs, or its
// /dev/serial/by-id name where sysfs tells none).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace verup::serial {

// Where the identity is looked up; tests give trees of their own.
struct IdentityRoots {
  std::string sys = "/sys";
  std::string by_id = "/dev/serial/by-id";
};

struct DeviceIdentity {
  dev_t device = 0;  // st_rdev
  // "usb 0403:6001 serial A1B2C3" from sysfs, "by-id <name>" from /dev/serial/by-id, or empty
  // when the device is not a USB adapter or neither tells.
  std::string usb;

  bool operator==(const DeviceIdentity&) const = default;
  // "device 188:0, usb 0403:6001 serial A1B2C3", for messages.
  std::string Describe() const;
};

// The identity of the character device at `path` (symbolic links followed); nothing when there
// is no character device there.
std::optional<DeviceIdentity> IdentifyDevice(const std::string& path, const IdentityRoots& roots);

}  // namespace verup::serial
