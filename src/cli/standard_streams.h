// The program's standard input, output and error as the terminal program uses them: whether
// questions can be asked on the input, and how the progress line can be redrawn on the output.
// On Windows the console is set up for the run and put back when this goes: its output code page
// is UTF-8, and escape sequences on the output are taken as a terminal takes them.
#pragma once

#include <memory>

#include "cli/console.h"

namespace verup::cli {

class StandardStreams {
 public:
  static constexpr int kInput = 0;
  static constexpr int kOutput = 1;
  static constexpr int kError = 2;

  StandardStreams();
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  // The input is a terminal (on Windows a console), where the user can answer.
  bool InputIsTerminal() const { return input_terminal_; }
  LineRedraw OutputRedraw() const { return output_redraw_; }
  // Where questions go: standard error when it is a terminal, else standard output when that is
  // one, so that a redirected standard error does not hide a question waiting for its answer.
  int QuestionStream() const { return question_stream_; }

 private:
  bool input_terminal_ = false;
  LineRedraw output_redraw_ = LineRedraw::kNone;
  int question_stream_ = kError;
  // What the system's source changed about the console for the run, to put back.
  struct ConsoleSettings;
  std::unique_ptr<ConsoleSettings> saved_;
};

}  // namespace verup::cli
