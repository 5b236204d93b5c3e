// Turns SIGINT and SIGTERM into bytes on a pipe, so that the event loop handles them as events
// between the session's handlers instead of interrupting one. One per process.
#pragma once

#include <vector>

#include "serial/unique_fd.h"

namespace verup::cli {

class SignalPipe {
 public:
  // Catches SIGINT and SIGTERM from now on, and ignores SIGPIPE (a closed output must not end an
  // update). Throws std::system_error.
  SignalPipe();
  // Puts the default actions back.
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable when a signal arrived.
  int Fd() const { return read_.Get(); }
  // The signals that arrived since the last call, in order.
  std::vector<int> Take();

 private:
  serial::UniqueFd read_;
  serial::UniqueFd write_;
};

}  // namespace verup::cli
