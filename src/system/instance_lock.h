// One window program per user: on Linux a lock file in a directory private to the user, taken
// with flock; on Windows a named mutex in the user's session. Other users' copies are not seen.
// Free of any toolkit; the terminal program keeps apart from other updates by the port's lock
// (port_guard.h) instead, so that it can run on several ports at once.
#pragma once

#include <cstdint>
#include <string>

namespace verup::system {

inline constexpr const char* kGuardName = "tavilo_utility";

class InstanceLock {
 public:
  // Tries to take the lock of the current user at once.
  InstanceLock();
  ~InstanceLock();  // releases the lock
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool Held() const { return held_; }
  // True when another program holds the lock. When the lock cannot be taken for any other reason
  // neither this nor Held() is true: the caller decides whether to go on without it.
  bool AnotherInstanceRuns() const { return another_runs_; }
  // Where the window program listens for a later start: on Linux the private directory and the
  // lock's base name, without an extension (empty when there is no private directory); on
  // Windows a name of the user's own for a local pipe.
  const std::string& BasePath() const { return base_path_; }

 private:
  bool held_ = false;
  // The lock as the system names it (the lock file's descriptor, or the mutex's handle); released
  // by the destructor of the system's source.
  std::intptr_t lock_ = -1;
  bool another_runs_ = false;
  std::string base_path_;
};

}  // namespace verup::system
