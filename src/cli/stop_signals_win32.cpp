// The console's control events on Windows. The system calls the handler on a new thread of the
// process: it posts the event to the loop. Ctrl+C and Ctrl+Break are the user at the console and
// ask, as SIGINT does. A close of the console (or a log-off, a shut-down) stands for SIGTERM, as
// far as Windows lets it: the process ends as soon as the handler returns, so the handler waits
// until the program has stopped running the session (this object is gone), and the system itself
// ends the process when it waits longer than its limit (some 5 s for a close) — as it does while
// an update that can no longer be cancelled goes on.
#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "cli/stop_signals.h"
#include "cli/stop_signals_win32.h"

namespace verup::cli {

// What the handler's threads share with the StopSignals that installed it.
struct StopSignals::Link {
  std::mutex mutex;
  std::condition_variable stopped;
  EventLoop* loop = nullptr;  // under mutex; null once the StopSignals is gone
  std::function<void(StopSignal)> on_signal;
};

namespace {

std::mutex g_installed_mutex;
std::shared_ptr<StopSignals::Link> g_installed;  // under g_installed_mutex: whom the handler serves

}  // namespace

int __stdcall OnConsoleControl(unsigned long event) {
  std::shared_ptr<StopSignals::Link> link;
  {
    std::lock_guard lock(g_installed_mutex);
    link = g_installed;
  }
  if (!link) return FALSE;  // the default handling: the process ends
  const StopSignal signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT
                                ? StopSignal::kInterrupt
                                : StopSignal::kTerminate;
  std::unique_lock lock(link->mutex);
  if (link->loop == nullptr) return FALSE;
  link->loop->Post([link, signal] {
    {
      std::lock_guard stopped(link->mutex);
      if (link->loop == nullptr) return;
    }
    link->on_signal(signal);
  });
  if (signal == StopSignal::kInterrupt) return TRUE;
  link->stopped.wait(lock, [&] { return link->loop == nullptr; });
  return TRUE;
}

StopSignals::StopSignals(EventLoop& loop, std::function<void(StopSignal)> on_signal)
    : link_(std::make_shared<Link>()) {
  link_->loop = &loop;
  link_->on_signal = std::move(on_signal);
  {
    std::lock_guard lock(g_installed_mutex);
    g_installed = link_;
  }
  // Without a console it fails, and no control event can come either.
  ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
  ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  {
    std::lock_guard lock(g_installed_mutex);
    if (g_installed == link_) g_installed.reset();
  }
  {
    std::lock_guard lock(link_->mutex);
    link_->loop = nullptr;
  }
  link_->stopped.notify_all();
}

}  // namespace verup::cli
