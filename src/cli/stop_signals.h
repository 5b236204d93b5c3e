// Ctrl+C and the requests to end the program, as events on the event loop between the session's
// handlers instead of interrupting one: on Linux SIGINT, SIGQUIT (as Ctrl+C), SIGTERM and SIGHUP,
// through a pipe the loop watches; on Windows the console's control events, posted from the thread
// the system runs the console's handler on. One per process.
#pragma once

#include <functional>
#include <memory>

#include "cli/event_loop.h"

namespace verup::cli {

enum class StopSignal {
  kInterrupt,  // Ctrl+C (SIGINT; on Windows also Ctrl+Break): the user at the terminal
  kTerminate,  // SIGTERM; on Windows the console closed, the user logging off, a shut-down
  kHangup,     // SIGHUP: the terminal is gone (closed, or its connection lost)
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

  // What the system's source keeps: on Linux the pipe the signal handler writes to, on Windows
  // what the console's handler threads share with the loop.
  struct Link;

 private:
  std::shared_ptr<Link> link_;
};

}  // namespace verup::cli
