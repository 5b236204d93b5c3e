#include "sim/realtime_scheduler.h"

#include <algorithm>
#include <cerrno>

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
  const TaskId first_new = next_id_;
  while (!tasks_.empty() && tasks_.begin()->first.first <= now) {
    const auto first = tasks_.begin();
    // A task scheduled by one that ran here waits for the next call, even when it is due.
    if (first->first.second >= first_new) break;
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
