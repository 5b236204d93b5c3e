// The console's control events on Windows. The system calls the handler on a new thread of the
// process, holding its lock of the console's handlers while the handler runs: the handler posts
// the event to the loop. Ctrl+C and Ctrl+Break are the user at the console and ask, as SIGINT
// does. A close of the console (or a log-off, a shut-down) stands for SIGTERM, as far as Windows
// lets it: the system ends the process as soon as the handler returns, with an exit code of its
// own, so the handler never returns. The program meanwhile ends its session, writes its summary
// and exits with its own code, which ends the handler's thread too; or the system ends the
// process when that takes longer than its limit (some 5 s for a close), as it does while an
// update that can no longer be cancelled goes on.
//
// The handler, once set, stays set for the life of the process: taking it away would wait for the
// system's lock, which a close's handler holds until the process ends. With no StopSignals it
// leaves every event to the default handling, which ends the process.
#include <windows.h>

#include <mutex>

#include "cli/stop_signals.h"
#include "cli/stop_signals_win32.h"

namespace verup::cli {

// What the handler's threads share with the StopSignals that installed it.
struct StopSignals::Link {
  std::mutex mutex;
  EventLoop* loop = nullptr;  // under mutex; null once the StopSignals is gone
  std::function<void(StopSignal)> on_signal;
};

namespace {

// Whom the handler serves. Never destroyed: a handler's thread may still be in it while the
// process exits.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<StopSignals::Link> link;  // under mutex
  bool handler_set = false;                 // under mutex
};

Installed& TheInstalled() {
  static Installed* const installed = new Installed;
  return *installed;
}

}  // namespace

int __stdcall OnConsoleControl(unsigned long event) {
  std::shared_ptr<StopSignals::Link> link;
  {
    Installed& installed = TheInstalled();
    std::lock_guard lock(installed.mutex);
    link = installed.link;
  }
  if (!link) return FALSE;  // the default handling: the process ends
  const StopSignal signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT
                                ? StopSignal::kInterrupt
                                : StopSignal::kTerminate;
  {
    std::lock_guard lock(link->mutex);
    if (link->loop == nullptr) return FALSE;
    link->loop->Post([link, signal] {
      {
        std::lock_guard stopped(link->mutex);
        if (link->loop == nullptr) return;
      }
      link->on_signal(signal);
    });
  }
  if (signal == StopSignal::kInterrupt) return TRUE;
  for (;;)
    ::Sleep(INFINITE);
}

StopSignals::StopSignals(EventLoop& loop, std::function<void(StopSignal)> on_signal)
    : link_(std::make_shared<Link>()) {
  link_->loop = &loop;
  link_->on_signal = std::move(on_signal);
  Installed& installed = TheInstalled();
  std::lock_guard lock(installed.mutex);
  installed.link = link_;
  // Without a console it fails, and no control event can come either.
  if (!installed.handler_set)
    installed.handler_set = ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
  {
    Installed& installed = TheInstalled();
    std::lock_guard lock(installed.mutex);
    if (installed.link == link_) installed.link.reset();
  }
  std::lock_guard lock(link_->mutex);
  link_->loop = nullptr;
}

}  // namespace verup::cli
