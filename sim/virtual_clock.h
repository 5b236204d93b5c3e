// A clock that only moves when a test moves it: every timer, every line event and every action
// of the simulated adapter is a task on it, and Advance runs them in time order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/ports.h"
#include "sim/scheduler.h"

namespace verup::sim {

// Thrown by a run of the clock that has run more tasks than its cap: tasks that keep booking work
// so that the run never ends (a task that books itself again at once, time standing still)
// would otherwise spin for ever. Deliberately not a std::exception: the session's event guard
// catches those and would show this as an error box and carry on.
class RunawayClock {
 public:
  explicit RunawayClock(std::string what) : what_(std::move(what)) {}
  const std::string& what() const { return what_; }

 private:
  std::string what_;
};

class VirtualClock : public Scheduler {
 public:
  // Far more tasks than any session runs in one go (two days of 100 ms polls are 1.7 million).
  static constexpr uint64_t kDefaultTaskCap = 10'000'000;

  Micros Now() const override { return now_; }
  int64_t NowMs() const { return now_ / 1000; }
  TaskId After(Micros delay, std::function<void()> task) override;
  void Cancel(TaskId id) override;

  // Runs every task due within `delay` from now, in time order, and leaves the clock there.
  // A task may itself advance the clock (a fake message box that lets time pass).
  void Advance(Micros delay);
  void AdvanceMs(int64_t ms) { Advance(Ms(ms)); }
  // Runs tasks until `done` holds or `limit` has passed; true when `done` held.
  bool RunUntil(const std::function<bool()>& done, Micros limit);
  bool Idle() const { return tasks_.empty(); }

  // The most tasks one Advance or RunUntil runs (a nested run counts its own); one more throws
  // RunawayClock, after saying so on stderr.
  void SetTaskCap(uint64_t cap) { task_cap_ = cap; }

 private:
  using Key = std::pair<Micros, TaskId>;
  Micros now_ = 0;
  TaskId next_id_ = 1;
  std::map<Key, std::function<void()>> tasks_;
  std::unordered_map<TaskId, Micros> due_;
  uint64_t task_cap_ = kDefaultTaskCap;
  bool Due(Micros deadline) const;  // a task is due by `deadline`
  void RunNext();                   // runs the first task; one must be there
  [[noreturn]] void Runaway(Micros run_start) const;
};

// A TTimer on a virtual clock.
class VirtualTimer : public verup::TTimer {
 public:
  explicit VirtualTimer(Scheduler& clock) : clock_(clock) {}
  ~VirtualTimer() override { clock_.Cancel(pending_); }
  VirtualTimer(const VirtualTimer&) = delete;
  VirtualTimer& operator=(const VirtualTimer&) = delete;

  void SetInterval(int ms) override;
  int Interval() const override { return interval_; }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  // Virtual time of the next tick, or -1 when stopped.
  Micros NextTick() const { return interval_ > 0 ? next_tick_ : -1; }

 private:
  void Schedule();
  Scheduler& clock_;
  int interval_ = 0;
  TaskId pending_ = 0;
  Micros next_tick_ = -1;
  std::function<void()> handler_;
};

}  // namespace verup::sim
