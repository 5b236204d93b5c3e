// The dialogue log (--log): every byte sent to and received from the adapter, with the time, and
// the port's openings and closings, for support. The settings listing passes through it, so on
// Linux the file is made readable by its owner alone. On Windows its name is taken as wide
// characters (a Japanese name works), and it has the permissions of its folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace verup::cli {

// Bytes as a line of text: printable ASCII as it is, CR, LF and backslash as \r \n \\, any other
// byte as \xNN.
std::string EscapedBytes(std::string_view bytes);

class DialogueLog {
 public:
  // Creates or empties `path` (UTF-8); throws EInOutError with the system's error.
  static std::unique_ptr<DialogueLog> Create(const std::string& path);
  ~DialogueLog();
  DialogueLog(const DialogueLog&) = delete;
  DialogueLog& operator=(const DialogueLog&) = delete;

  void Sent(std::string_view bytes) { Line("> ", EscapedBytes(bytes)); }
  void Received(std::string_view bytes) { Line("< ", EscapedBytes(bytes)); }
  void Note(std::string_view text) { Line("# ", text); }

 private:
  DialogueLog() = default;
  // The local time to the millisecond, the mark, the text.
  void Line(std::string_view mark, std::string_view text);
  // "2024-05-01 13:02:03.045 "
  static std::string LocalTimeStamp();
  // All of `line`, or what a full disk lets through: that must not stop the update.
  void Append(std::string_view line);

  // The open file as the system names it (a descriptor, or a Windows handle); closed by the
  // destructor of the system's source.
  std::intptr_t file_ = -1;
};

}  // namespace verup::cli
