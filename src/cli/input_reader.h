// An input (standard input) read while the event loop runs, so that a question waits for its
// answer without holding up the session's timers and port events. On Linux the loop watches the
// descriptor. On Windows neither a console nor a pipe can be waited on for a line, so a thread of
// its own reads, until a line is whole, and posts what it read to the loop; it reads a console as
// wide text, turns it into UTF-8 and CR LF into LF, and takes Ctrl+Z at the start of a line as
// the end of the input.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/event_loop.h"

namespace verup::cli {

class InputReader {
 public:
  // `in_fd`: the input's descriptor; it is not closed here.
  InputReader(EventLoop& loop, int in_fd);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // From now until Stop, runs `on_input` on the loop with what arrives, in order, and `on_end`
  // when the input has ended or cannot be read.
  void Start(std::function<void(std::string_view)> on_input, std::function<void()> on_end);
  void Stop();

 private:
  EventLoop& loop_;
  int in_fd_;
  bool started_ = false;
  std::function<void(std::string_view)> on_input_;
  std::function<void()> on_end_;
  // What the system's source keeps between questions: on Windows the reading thread and what it
  // has read; nothing on Linux.
  struct Reading;
  std::unique_ptr<Reading> reading_;
};

}  // namespace verup::cli
