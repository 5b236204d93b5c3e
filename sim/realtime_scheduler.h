// A Scheduler on the real clock (std::chrono::steady_clock) for the pseudo-terminal server and the
// line model: tasks wait in a queue, and the server's poll loop sleeps until the next one is due
// or a descriptor is ready, then runs what is due.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "sim/scheduler.h"

struct pollfd;  // <poll.h>, for WaitAndRun on POSIX systems

namespace verup::sim {

class RealtimeScheduler : public Scheduler {
 public:
  RealtimeScheduler();
  // Microseconds since the scheduler was made.
  Micros Now() const override;
  TaskId After(Micros delay, std::function<void()> task) override;
  void Cancel(TaskId id) override;

  // Runs every task due by now, in time order; tasks that become due while it runs wait for the
  // next call.
  void RunDue();
  // Time until the next task is due (0 when one is due already), or nothing when none waits.
  std::optional<Micros> UntilNext() const;
  // Waits in poll() on `fds` until one is ready, the next task is due or `max_wait` has passed
  // (a negative `max_wait`: no limit but the tasks), then runs the due tasks. Returns poll()'s
  // result (-1 with errno EINTR when a signal came). POSIX builds only
  // (realtime_scheduler_poll.cpp).
  int WaitAndRun(std::span<pollfd> fds, Micros max_wait);
  bool Idle() const { return tasks_.empty(); }

 private:
  using Key = std::pair<Micros, TaskId>;
  std::chrono::steady_clock::time_point start_;
  TaskId next_id_ = 1;
  std::map<Key, std::function<void()>> tasks_;
  std::unordered_map<TaskId, Micros> due_;
};

}  // namespace verup::sim
