// The event loop on Windows: an auto-reset event that posted work signals and the watched handles,
// waited on until the next timer's time. The console's input and its control events (Ctrl+C)
// reach the loop as posted work from threads of their own.
#include <windows.h>

#include <system_error>
#include <vector>

#include "cli/event_loop.h"

namespace verup::cli {
namespace {

HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

EventLoop::EventLoop()
    : wake_(reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, FALSE, FALSE, nullptr))) {
  if (Handle(wake_) == nullptr) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "CreateEvent");
  }
}

EventLoop::~EventLoop() {
  ::CloseHandle(Handle(wake_));
}

void EventLoop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  ::SetEvent(Handle(wake_));
}

void EventLoop::RunUntil(const std::function<bool()>& done) {
  while (!done()) {
    std::vector<HANDLE> handles{Handle(wake_)};
    for (const auto& [handle, handler] : watched_)
      handles.push_back(Handle(handle));
    const int wait = WaitMs();
    // The first handle that is ready; the others, still ready, are found by the next wait.
    const DWORD ready =
        ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                 wait < 0 ? INFINITE : static_cast<DWORD>(wait));
    if (ready == WAIT_FAILED) {
      throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                              "WaitForMultipleObjects");
    }
    // The port's events first, in the order they were handed over; the watcher waits for each.
    while (!done() && RunPosted())
      AfterEvent();
    const DWORD index = ready - WAIT_OBJECT_0;
    if (!done() && index > 0 && index < handles.size()) {
      RunWatched(reinterpret_cast<std::intptr_t>(handles[index]));
    }
    if (!done() && RunDueTimer()) AfterEvent();
  }
}

}  // namespace verup::cli
