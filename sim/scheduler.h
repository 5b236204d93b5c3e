// Time as the simulator sees it: a source of "now" and of delayed tasks. The virtual clock
// implements it for tests; the pseudo-terminal server implements it in real time.
#pragma once

#include <cstdint>
#include <functional>

namespace verup::sim {

using Micros = int64_t;
using TaskId = uint64_t;

inline constexpr Micros Ms(int64_t ms) {
  return ms * 1000;
}

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual Micros Now() const = 0;
  // Runs `task` once, `delay` from now (0: after the tasks already due). Tasks due at the same
  // moment run in the order they were scheduled.
  virtual TaskId After(Micros delay, std::function<void()> task) = 0;
  // Forgets a task that has not run yet; an unknown or finished id is ignored.
  virtual void Cancel(TaskId id) = 0;
};

}  // namespace verup::sim
