// The input on Linux: the loop watches the descriptor while a question waits, and what can be
// read is read as it is.
#include <unistd.h>

#include <cerrno>

#include "cli/input_reader.h"

namespace verup::cli {

// The loop watches the descriptor itself: nothing to keep.
struct InputReader::Reading {};

InputReader::InputReader(EventLoop& loop, int in_fd) : loop_(loop), in_fd_(in_fd) {}

InputReader::~InputReader() {
  Stop();
}

void InputReader::Start(std::function<void(std::string_view)> on_input,
                        std::function<void()> on_end) {
  on_input_ = std::move(on_input);
  on_end_ = std::move(on_end);
  started_ = true;
  loop_.Watch(in_fd_, [this] {
    char bytes[256];
    const ssize_t got = ::read(in_fd_, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      on_end_();
      return;
    }
    on_input_(std::string_view(bytes, static_cast<size_t>(got)));
  });
}

void InputReader::Stop() {
  if (started_) loop_.Unwatch(in_fd_);
  started_ = false;
}

}  // namespace verup::cli
