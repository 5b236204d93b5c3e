// The pseudo-terminal server's wait: poll() on its descriptors until the next task is due.
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "sim/realtime_scheduler.h"

namespace verup::sim {

int RealtimeScheduler::WaitAndRun(std::span<pollfd> fds, Micros max_wait) {
  std::optional<Micros> wait = UntilNext();
  if (max_wait >= 0) wait = wait ? std::min(*wait, max_wait) : max_wait;
  // poll() counts whole milliseconds: round up so that a task is never woken for too early.
  const int timeout_ms =
      wait ? static_cast<int>(std::min<Micros>((*wait + 999) / 1000, 24 * 3600 * 1000)) : -1;
  const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  const int saved_errno = errno;
  RunDue();
  errno = saved_errno;
  return ready;
}

}  // namespace verup::sim
