// The event loop on Linux: poll() on an eventfd that posted work signals, the watched
// descriptors, and the next timer's time.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "cli/event_loop.h"

namespace verup::cli {

namespace {

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

EventLoop::EventLoop() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventLoop::~EventLoop() {
  ::close(Fd(wake_));
}

void EventLoop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  const uint64_t one = 1;
  while (::write(Fd(wake_), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void EventLoop::RunUntil(const std::function<bool()>& done) {
  while (!done()) {
    std::vector<pollfd> fds{{Fd(wake_), POLLIN, 0}};
    for (const auto& [fd, handler] : watched_)
      fds.push_back({Fd(fd), POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), WaitMs());
    if (ready < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      while (::read(Fd(wake_), &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    // The port's events first, in the order they were handed over; the watcher waits for each.
    while (!done() && RunPosted())
      AfterEvent();
    for (size_t i = 1; i < fds.size() && !done(); ++i) {
      if (fds[i].revents != 0) RunWatched(fds[i].fd);
    }
    if (!done() && RunDueTimer()) AfterEvent();
  }
}

}  // namespace verup::cli
