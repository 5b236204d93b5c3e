// The one exclusive lock beneath the one-update lock and the per-port locks: taken at once or not
// at all, and let go by the system with the process, so that a copy that crashed leaves nothing
// held.
#pragma once

#include <cstdint>
#include <string>

namespace verup::system {

struct ExclusiveLock {
  std::intptr_t handle = -1;  // the lock file's descriptor, or the mutex's handle
  bool held = false;
  bool another_holds = false;  // neither this nor `held`: the lock could not be tried
};

// On Linux the file `name` (a path in the user's private directory; made for the owner alone,
// never through a link) locked with flock; on Windows the named mutex `name` in the user's session.
ExclusiveLock TryExclusiveLock(const std::string& name);
void ReleaseExclusiveLock(const ExclusiveLock& lock);

}  // namespace verup::system
