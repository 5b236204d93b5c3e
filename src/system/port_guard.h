// One update per port at a time, whichever program drives it: on Linux a lock file per port in
// the user's private directory (the one-update lock's), taken with flock; on Windows a named mutex
// per port in the user's session. Updates on different ports run side by side. The lock is named
// by a hash of the port's identity, so that no name from outside becomes part of a path.
#pragma once

#include <cstdint>
#include <string>

namespace verup::system {

// What identifies a port for its lock: on Linux the device path with symbolic links resolved
// (a /dev/serial/by-id name and its device are one port), the path as given when it leads
// nowhere; on Windows the port name upper-cased without a "\\.\" prefix.
std::string PortGuardKey(const std::string& device);

class PortGuard {
 public:
  // Tries to take the lock of the port `key` (from PortGuardKey) at once.
  explicit PortGuard(const std::string& key);
  ~PortGuard();  // releases the lock
  PortGuard(const PortGuard&) = delete;
  PortGuard& operator=(const PortGuard&) = delete;

  bool Held() const { return held_; }
  // True when another update holds the port's lock. When the lock cannot be taken for any other
  // reason neither this nor Held() is true: the caller decides whether to go on without it.
  bool AnotherUpdateRuns() const { return another_runs_; }

 private:
  bool held_ = false;
  std::intptr_t lock_ = -1;  // the lock file's descriptor, or the mutex's handle
  bool another_runs_ = false;
};

// The hash that names a port's lock: 16 hex digits of the key's 64-bit FNV-1a.
std::string PortGuardHash(const std::string& key);

}  // namespace verup::system
