// Keys typed while the progress shows are neither echoed onto it nor kept to answer the next
// question unseen: the input terminal's echo is off for the run, except while a question waits,
// and what was typed in between is dropped when a question begins. The terminal's settings are put
// back when this goes, whichever way the run ends. An input that is no terminal, or a terminal of
// which the program is not in the foreground (run with &), is left alone.
#pragma once

#include <memory>

namespace verup::cli {

class InputEcho {
 public:
  explicit InputEcho(int in_fd);
  ~InputEcho();
  InputEcho(const InputEcho&) = delete;
  InputEcho& operator=(const InputEcho&) = delete;

  // A question begins: what was typed before it is dropped, and what is typed now is shown.
  void Show();
  // The question has its answer: typing shows nothing again.
  void Hide();

 private:
  int in_fd_;
  // The terminal's settings as they were (the system's own); null when left alone.
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace verup::cli
