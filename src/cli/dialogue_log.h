// The dialogue log (--log): every byte sent to and received from the adapter, with the time, and
// the port's openings and closings, for support. The settings listing passes through it, so the
// file is made readable by its owner alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "serial/unique_fd.h"

namespace verup::cli {

// Bytes as a line of text: printable ASCII as it is, CR, LF and backslash as \r \n \\, any other
// byte as \xNN.
std::string EscapedBytes(std::string_view bytes);

class DialogueLog {
 public:
  // Creates or empties `path`; throws std::runtime_error.
  static std::unique_ptr<DialogueLog> Create(const std::string& path);

  void Sent(std::string_view bytes) { Line("> ", EscapedBytes(bytes)); }
  void Received(std::string_view bytes) { Line("< ", EscapedBytes(bytes)); }
  void Note(std::string_view text) { Line("# ", text); }

 private:
  explicit DialogueLog(serial::UniqueFd fd) : fd_(std::move(fd)) {}
  // The local time to the millisecond, the mark, the text.
  void Line(std::string_view mark, std::string_view text);

  serial::UniqueFd fd_;
};

}  // namespace verup::cli
