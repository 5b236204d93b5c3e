// Where the terminal program writes: progress on standard output, messages and questions on
// standard error. A progress line redrawn in place is ended before anything else is written, so
// that nothing is written over it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace verup::cli {

// The session's texts separate lines with CR LF; a terminal wants LF.
std::string PlainLines(std::string_view text);

// How a progress line is redrawn in place, if at all.
enum class LineRedraw {
  kNone,   // not a terminal (a file, a pipe): not redrawn
  kErase,  // carriage return, the line, then erase to the end of the line (ESC [K)
  kPad,    // carriage return, the line, then spaces over what a longer line before it left (a
           // Windows console that takes no escape sequences)
};

class Console {
 public:
  // `ask_fd`: where questions go (the text before them and the question itself); -1: `err_fd`.
  Console(int out_fd, int err_fd, LineRedraw redraw, int ask_fd = -1);

  bool Redraw() const { return redraw_ != LineRedraw::kNone; }
  // A line on standard output.
  void Out(std::string_view text);
  // Text on standard error.
  void Err(std::string_view text);
  // A question, or what it asks about: where the person who answers sees it.
  void Ask(std::string_view text);
  // The width of the terminal the progress line is drawn on, in characters; 0 when not known.
  int Columns() const;
  // Draws `line` over the open progress line (a terminal only).
  void Redraw(std::string_view line);
  // Ends the open progress line, if any.
  void EndLine();

 private:
  // All of `text`, as it is; on Windows a console is given it as wide text. An output that is gone
  // must not stop the update: what it would have shown is lost.
  static void WriteAll(int fd, std::string_view text);

  int out_fd_;
  int err_fd_;
  int ask_fd_;
  LineRedraw redraw_;
  bool line_open_ = false;
  size_t drawn_width_ = 0;  // of the open progress line, in columns
};

}  // namespace verup::cli
