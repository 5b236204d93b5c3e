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

#ifdef _WIN32
class InputThread;
#endif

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
#ifdef _WIN32
  // Asks the thread for another piece, unless it is reading one or the input has ended.
  void ReadOn();
  // A piece the thread posted; kept while stopped, for the next question.
  void Receive(std::string_view text, bool ended);
  // Hands what is kept to the callbacks while started.
  void Deliver();

  std::string kept_;
  bool ended_ = false;
  bool reading_ = false;                 // the thread was asked for a piece that has not come yet
  std::shared_ptr<InputThread> thread_;  // from the first Start; it may outlive this object
  // Posted work reaches this object only while it exists.
  std::shared_ptr<InputReader*> self_ = std::make_shared<InputReader*>(this);
#endif
};

}  // namespace verup::cli
