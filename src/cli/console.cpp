#include "cli/console.h"

#include <unistd.h>

#include <cerrno>

namespace verup::cli {

std::string PlainLines(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

Console::Console(int out_fd, int err_fd, bool redraw)
    : out_fd_(out_fd), err_fd_(err_fd), redraw_(redraw) {}

void Console::WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // An output that is gone must not stop the update: what it would have shown is lost.
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void Console::Out(std::string_view text) {
  EndLine();
  WriteAll(out_fd_, text);
}

void Console::Err(std::string_view text) {
  EndLine();
  WriteAll(err_fd_, text);
}

void Console::Redraw(std::string_view line) {
  // Carriage return, the line, then erase what a longer earlier line left to its right.
  std::string drawn = "\r";
  drawn += line;
  drawn += "\x1b[K";
  WriteAll(out_fd_, drawn);
  line_open_ = true;
}

void Console::EndLine() {
  if (!line_open_) return;
  line_open_ = false;
  WriteAll(out_fd_, "\n");
}

}  // namespace verup::cli
