// Questions on the terminal, answered with a line of input. While a question waits, the event
// loop goes on running the session's timers and port events, as under a modal window. Between
// questions the terminal shows nothing of what is typed (InputEcho).
#pragma once

#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/event_loop.h"
#include "cli/input_echo.h"
#include "cli/input_reader.h"

namespace verup::cli {

// What a y/n answer says: yes, no, or nothing that counts (asked again).
std::optional<bool> YesNoAnswer(std::string_view line);

class Prompter {
 public:
  // `in_fd`: where the answers are read; it is not closed here.
  Prompter(EventLoop& loop, Console& console, int in_fd);
  Prompter(const Prompter&) = delete;
  Prompter& operator=(const Prompter&) = delete;

  // Asks `question` and waits for a line (without its line end). Nothing when the input ended, or
  // the question was interrupted or taken back.
  std::optional<std::string> AskLine(const std::string& question);
  // Asks until the answer is yes or no; no when the question ends unanswered.
  bool AskYesNo(const std::string& question);

  bool Asking() const { return asking_; }
  // Ends the question up, if any, unanswered.
  void Abandon();
  // The terminal is gone: the question up and every later one end unanswered.
  void LoseTerminal();

 private:
  enum class State { kWaiting, kAnswered, kEnded };
  // Takes the answer once a whole line has been read.
  void TakeLine();

  EventLoop& loop_;
  Console& console_;
  InputReader input_;
  InputEcho echo_;
  bool asking_ = false;
  State state_ = State::kEnded;
  std::string pending_;  // input read beyond the last answer
  std::string answer_;
  bool input_ended_ = false;
};

}  // namespace verup::cli
