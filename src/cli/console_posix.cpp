// Writing on Linux: the bytes as they are.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/console.h"

namespace verup::cli {

void Console::WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    // A signal came before any byte was written, so the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    // A write may take only a part: 3 of 10 bytes leave 7 for the next round.
    text.remove_prefix(static_cast<size_t>(written));
  }
}

int Console::Columns() const {
  winsize size{};
  if (redraw_ == LineRedraw::kNone || ::ioctl(out_fd_, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace verup::cli
