/*
 * Out, Err and Ask each end the progress line that Redraw left open before they write, and Redraw
 * keeps that line's width for the next drawing to cover.
 */
#include "cli/console.h"

#include "cli/display_width.h"

namespace verup::cli {

std::string PlainLines(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR, or one
    // that ends the text, stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

Console::Console(int out_fd, int err_fd, LineRedraw redraw, int ask_fd)
    : out_fd_(out_fd), err_fd_(err_fd), ask_fd_(ask_fd < 0 ? err_fd : ask_fd), redraw_(redraw) {}

void Console::Out(std::string_view text) {
  EndLine();
  WriteAll(out_fd_, text);
}

void Console::Err(std::string_view text) {
  EndLine();
  WriteAll(err_fd_, text);
}

void Console::Ask(std::string_view text) {
  EndLine();
  WriteAll(ask_fd_, text);
}

void Console::Redraw(std::string_view line) {
  // Carriage return, the line, then erase what a longer earlier line left to its right.
  std::string drawn = "\r";
  drawn += line;
  const auto width = static_cast<size_t>(DisplayWidth(line));
  if (redraw_ == LineRedraw::kPad) {
    // Counted in columns, not bytes: after a line of 10 columns, one of 7 gets 3 spaces.
    if (width < drawn_width_) drawn.append(drawn_width_ - width, ' ');
  } else {
    drawn += "\x1b[K";
  }
  WriteAll(out_fd_, drawn);
  line_open_ = true;
  drawn_width_ = width;
}

void Console::EndLine() {
  if (!line_open_) return;
  line_open_ = false;
  drawn_width_ = 0;
  WriteAll(out_fd_, "\n");
}

}  // namespace verup::cli
