// Ctrl+C and the requests to end the program, as events on the event loop between the session's
// handlers instead of interrupting one: on Linux SIGINT and SIGTERM, through a pipe the loop
// watches; on Windows the console's control events, posted from the thread the system runs the
// console's handler on. One per process.
#pragma once

#include <functional>
#include <memory>
#ifdef _WIN32
#include <mutex>
#else
#include <vector>

#include "serial/unique_fd.h"
#endif

#include "cli/event_loop.h"

namespace verup::cli {

enum class StopSignal {
  kInterrupt,  // Ctrl+C (SIGINT; on Windows also Ctrl+Break): the user at the terminal
  kTerminate,  // SIGTERM; on Windows the console closed, the user logging off, a shut-down
};

class StopSignals {
 public:
  // From now on runs `on_signal` on the loop for each that arrives; on Linux SIGPIPE is ignored as
  // well (a closed output must not end an update). Throws std::system_error.
  StopSignals(EventLoop& loop, std::function<void(StopSignal)> on_signal);
  // Puts the default handling back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

#ifdef _WIN32
  // The console's control handler, as the system calls it on a thread of its own; public so that
  // a test can deliver what a console cannot be made to send (a close).
  static int __stdcall OnConsoleControl(unsigned long event);
#endif

 private:
#ifdef _WIN32
  struct Link;
  std::shared_ptr<Link> link_;  // shared with the handler's threads and the posted events
  static std::mutex installed_mutex_;
  static std::shared_ptr<Link> installed_;  // under installed_mutex_: whom the handler serves
#else
  // The signals that arrived since the last call, in order.
  std::vector<int> Take();

  EventLoop& loop_;
  std::function<void(StopSignal)> on_signal_;
  serial::UniqueFd read_;
  serial::UniqueFd write_;
#endif
};

}  // namespace verup::cli
