// What the event loop does alike on every system: its timers and its queue of posted work.
#include "cli/event_loop.h"

#include <algorithm>
#include <cstdint>

#include "cli/loop_timer.h"

namespace verup::cli {

// Only the pointer is kept, so a timer must be removed before it is destroyed.
void EventLoop::AddTimer(LoopTimer* timer) {
  timers_.push_back(timer);
}

void EventLoop::RemoveTimer(LoopTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

bool EventLoop::RunDueTimer() {
  const Clock::time_point now = Clock::now();
  LoopTimer* earliest = nullptr;
  for (LoopTimer* timer : timers_) {
    if (!timer->Running() || timer->Due() > now) continue;
    // Of timers due at the same moment, the one added first wins.
    if (earliest == nullptr || timer->Due() < earliest->Due()) earliest = timer;
  }
  if (earliest == nullptr) return false;
  // Fired after the search, so a handler may add or remove timers without upsetting the iteration.
  earliest->Fire();
  return true;
}

int EventLoop::WaitMs() {
  {
    std::lock_guard lock(mutex_);
    // Work posted after this check still ends the wait, because Post signals the wake-up.
    if (!posted_.empty()) return 0;
  }
  const Clock::time_point now = Clock::now();
  int wait = -1;
  for (const LoopTimer* timer : timers_) {
    if (!timer->Running()) continue;
    // Rounded up: 0.4 ms left gives 1, where 0 would keep the loop spinning until the timer is
    // due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer->Due() - now).count();
    const int ms = static_cast<int>(std::max<int64_t>(left, 0));
    if (wait < 0 || ms < wait) wait = ms;
  }
  return wait;
}

bool EventLoop::RunPosted() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (posted_.empty()) return false;
    // Taken off the queue and run without the lock, so the work may itself post or run the loop
    // again.
    work = std::move(posted_.front());
    posted_.pop_front();
  }
  if (work) work();
  return true;
}

void EventLoop::Watch(std::intptr_t handle, std::function<void()> on_ready) {
  watched_[handle] = std::move(on_ready);
}

void EventLoop::Unwatch(std::intptr_t handle) {
  watched_.erase(handle);
}

void EventLoop::RunWatched(std::intptr_t handle) {
  const auto it = watched_.find(handle);
  if (it == watched_.end()) return;
  // A copy, because the handler may unwatch its own handle, which destroys the stored function
  // while it runs.
  const std::function<void()> handler = it->second;
  handler();
  AfterEvent();
}

void EventLoop::AfterEvent() {
  if (after_event_) after_event_();
}

}  // namespace verup::cli
