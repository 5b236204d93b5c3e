/*
 * Keeps each waiting task in two maps that change together: tasks_ orders by due time and then id,
 * and due_ gives the time for an id, from which Cancel rebuilds the key. Tasks due at the same
 * time therefore run in the order they were scheduled.
 */
#include "sim/realtime_scheduler.h"

#include <algorithm>

namespace verup::sim {

RealtimeScheduler::RealtimeScheduler() : start_(std::chrono::steady_clock::now()) {}

Micros RealtimeScheduler::Now() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

TaskId RealtimeScheduler::After(Micros delay, std::function<void()> task) {
  const TaskId id = next_id_++;
  const Micros when = Now() + std::max<Micros>(delay, 0);
  tasks_.emplace(Key{when, id}, std::move(task));
  due_.emplace(id, when);
  return id;
}

void RealtimeScheduler::Cancel(TaskId id) {
  const auto it = due_.find(id);
  if (it == due_.end()) return;
  tasks_.erase(Key{it->second, id});
  due_.erase(it);
}

void RealtimeScheduler::RunDue() {
  const Micros now = Now();
  // Tasks added during the run are due no earlier than `now` and have higher ids, so they sort
  // behind every older due task and the break passes none over.
  const TaskId first_new = next_id_;
  while (!tasks_.empty() && tasks_.begin()->first.first <= now) {
    const auto first = tasks_.begin();
    // A task scheduled by one that ran here waits for the next call, even when it is due.
    if (first->first.second >= first_new) break;
    // Taken out of both maps before it runs, so the task may itself call After or Cancel.
    auto task = std::move(first->second);
    due_.erase(first->first.second);
    tasks_.erase(first);
    task();
  }
}

std::optional<Micros> RealtimeScheduler::UntilNext() const {
  if (tasks_.empty()) return std::nullopt;
  return std::max<Micros>(tasks_.begin()->first.first - Now(), 0);
}

}  // namespace verup::sim
