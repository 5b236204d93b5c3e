// Where the terminal program writes: progress on standard output, messages and questions on
// standard error. A progress line redrawn in place is ended before anything else is written, so
// that nothing is written over it.
#pragma once

#include <string>
#include <string_view>

namespace verup::cli {

// The session's texts separate lines with CR LF; a terminal wants LF.
std::string PlainLines(std::string_view text);

class Console {
 public:
  // `redraw`: standard output is a terminal, where a progress line is redrawn in place.
  Console(int out_fd, int err_fd, bool redraw);

  bool Redraw() const { return redraw_; }
  // A line on standard output.
  void Out(std::string_view text);
  // Text on standard error.
  void Err(std::string_view text);
  // Draws `line` over the open progress line (a terminal only).
  void Redraw(std::string_view line);
  // Ends the open progress line, if any.
  void EndLine();

 private:
  static void WriteAll(int fd, std::string_view text);

  int out_fd_;
  int err_fd_;
  bool redraw_;
  bool line_open_ = false;
};

}  // namespace verup::cli
