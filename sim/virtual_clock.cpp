#include "sim/virtual_clock.h"

#include <algorithm>

namespace verup::sim {

TaskId VirtualClock::After(Micros delay, std::function<void()> task) {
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

bool VirtualClock::RunNext(Micros deadline) {
  if (tasks_.empty()) return false;
  auto first = tasks_.begin();
  if (first->first.first > deadline) return false;
  now_ = std::max(now_, first->first.first);
  auto task = std::move(first->second);
  due_.erase(first->first.second);
  tasks_.erase(first);
  task();
  return true;
}

void VirtualClock::Advance(Micros delay) {
  const Micros target = now_ + std::max<Micros>(delay, 0);
  while (RunNext(target)) {
  }
  now_ = std::max(now_, target);
}

bool VirtualClock::RunUntil(const std::function<bool()>& done, Micros limit) {
  const Micros deadline = now_ + limit;
  while (!done()) {
    if (!RunNext(deadline)) {
      now_ = std::max(now_, deadline);
      return done();
    }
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
