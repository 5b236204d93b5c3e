#include "cli/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "cli/loop_timer.h"

namespace verup::cli {

EventLoop::EventLoop() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!wake_.Valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventLoop::~EventLoop() = default;

void EventLoop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  const uint64_t one = 1;
  while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void EventLoop::Watch(int fd, std::function<void()> on_readable) {
  watched_[fd] = std::move(on_readable);
}

void EventLoop::Unwatch(int fd) {
  watched_.erase(fd);
}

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
    if (earliest == nullptr || timer->Due() < earliest->Due()) earliest = timer;
  }
  if (earliest == nullptr) return false;
  earliest->Fire();
  return true;
}

int EventLoop::WaitMs() {
  {
    std::lock_guard lock(mutex_);
    if (!posted_.empty()) return 0;
  }
  const Clock::time_point now = Clock::now();
  int wait = -1;
  for (const LoopTimer* timer : timers_) {
    if (!timer->Running()) continue;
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
    work = std::move(posted_.front());
    posted_.pop_front();
  }
  if (work) work();
  return true;
}

void EventLoop::AfterEvent() {
  if (after_event_) after_event_();
}

void EventLoop::RunUntil(const std::function<bool()>& done) {
  while (!done()) {
    std::vector<pollfd> fds{{wake_.Get(), POLLIN, 0}};
    for (const auto& [fd, handler] : watched_)
      fds.push_back({fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), WaitMs());
    if (ready < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      while (::read(wake_.Get(), &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    // The port's events first, in the order they were handed over; the watcher waits for each.
    while (!done() && RunPosted())
      AfterEvent();
    for (size_t i = 1; i < fds.size() && !done(); ++i) {
      if (fds[i].revents == 0) continue;
      // Looked up again: an earlier handler may have stopped watching it.
      const auto it = watched_.find(fds[i].fd);
      if (it == watched_.end()) continue;
      const std::function<void()> handler = it->second;
      handler();
      AfterEvent();
    }
    if (!done() && RunDueTimer()) AfterEvent();
  }
}

}  // namespace verup::cli
