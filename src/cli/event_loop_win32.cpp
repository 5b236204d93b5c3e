// The event loop on Windows: an auto-reset event that posted work signals, waited on until the
// next timer's time. The console's input and its control events (Ctrl+C) reach the loop as posted
// work from threads of their own, so there is nothing else to wait on.
#include <windows.h>

#include <system_error>

#include "cli/event_loop.h"

namespace verup::cli {

EventLoop::EventLoop() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (wake_ == nullptr) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "CreateEvent");
  }
}

EventLoop::~EventLoop() {
  ::CloseHandle(wake_);
}

void EventLoop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  ::SetEvent(wake_);
}

void EventLoop::RunUntil(const std::function<bool()>& done) {
  while (!done()) {
    const int wait = WaitMs();
    if (::WaitForSingleObject(wake_, wait < 0 ? INFINITE : static_cast<DWORD>(wait)) ==
        WAIT_FAILED) {
      throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                              "WaitForSingleObject");
    }
    // The port's events first, in the order they were handed over; the watcher waits for each.
    while (!done() && RunPosted())
      AfterEvent();
    if (!done() && RunDueTimer()) AfterEvent();
  }
}

}  // namespace verup::cli
