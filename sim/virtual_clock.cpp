/*
 * Keeps tasks in a map ordered by due time and then id, with due_ mapping an id back to its time
 * so that Cancel can rebuild the key; the two must change together. Advance and RunUntil draw
 * tasks through RunNext, which moves the time before it calls the task. VirtualTimer books one
 * tick after another as such tasks.
 */
#include "sim/virtual_clock.h"

#include <algorithm>
#include <cstdio>

namespace verup::sim {

TaskId VirtualClock::After(Micros delay, std::function<void()> task) {
  // Ids rise, so tasks due at the same time run in the order they were booked.
  const TaskId id = next_id_++;
  const Micros when = now_ + std::max<Micros>(delay, 0);
  tasks_.emplace(Key{when, id}, std::move(task));
  due_.emplace(id, when);
  return id;
}

void VirtualClock::Cancel(TaskId id) {
  auto it = due_.find(id);
  if (it == due_.end()) return;
  tasks_.erase(Key{it->second, id});
  due_.erase(it);
}

bool VirtualClock::Due(Micros deadline) const {
  return !tasks_.empty() && tasks_.begin()->first.first <= deadline;
}

void VirtualClock::RunNext() {
  auto first = tasks_.begin();
  now_ = std::max(now_, first->first.first);
  // Taken out of both maps before the call, so a task that runs the clock itself does not start
  // again.
  auto task = std::move(first->second);
  due_.erase(first->first.second);
  tasks_.erase(first);
  task();
}

void VirtualClock::Runaway(Micros run_start) const {
  const std::string what = "virtual clock: a run from " + std::to_string(run_start / 1000) +
                           " ms ran " + std::to_string(task_cap_) + " tasks and reached only " +
                           std::to_string(now_ / 1000) + " ms; a task keeps booking work";
  std::fprintf(stderr, "%s\n", what.c_str());
  throw RunawayClock(what);
}

void VirtualClock::Advance(Micros delay) {
  const Micros start = now_;
  const Micros target = now_ + std::max<Micros>(delay, 0);
  for (uint64_t ran = 0; Due(target); ++ran) {
    // With a cap of 3, three tasks run and a fourth that is due throws.
    if (ran == task_cap_) Runaway(start);
    RunNext();
  }
  // A nested run inside a task may have gone past the target already; time does not step back.
  now_ = std::max(now_, target);
}

bool VirtualClock::RunUntil(const std::function<bool()>& done, Micros limit) {
  const Micros start = now_;
  const Micros deadline = now_ + limit;
  for (uint64_t ran = 0; !done(); ++ran) {
    if (!Due(deadline)) {
      now_ = std::max(now_, deadline);
      // Asked once more because the condition may depend on the time just set.
      return done();
    }
    if (ran == task_cap_) Runaway(start);
    RunNext();
  }
  return true;
}

void VirtualTimer::SetInterval(int ms) {
  clock_.Cancel(pending_);
  pending_ = 0;
  interval_ = std::max(ms, 0);
  if (interval_ > 0) {
    next_tick_ = clock_.Now() + Ms(interval_);
    Schedule();
  }
}

void VirtualTimer::Schedule() {
  // Counted from the planned tick, not from the handler's end: a 100 ms timer started at 0 ticks
  // at 100, 200 and 300 even if a handler lets 30 ms pass.
  pending_ = clock_.After(next_tick_ - clock_.Now(), [this] {
    pending_ = 0;
    // The next tick is booked before the handler runs, so a handler that changes the interval
    // replaces it.
    next_tick_ += Ms(interval_);
    Schedule();
    if (handler_) handler_();
  });
}

}  // namespace verup::sim
