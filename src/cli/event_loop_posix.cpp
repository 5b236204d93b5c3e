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
