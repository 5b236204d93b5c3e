// The progress dialog as lines on a terminal: a line for each state (caption and message), and
// under it a bar with the percentage, for the transfer also the bytes and the rate. On a terminal
// the bar is redrawn in place; elsewhere (a file, a pipe) it is a plain line every tenth.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/console.h"

namespace verup::cli {

// Bytes of the image body sent so far, of all.
struct BodyCount {
  int64_t sent = 0;
  int64_t total = 0;
};

// What the progress dialog shows.
struct ProgressState {
  bool shown = false;
  std::string caption;
  std::string msg;
  bool msg2 = false;  // しばらくお待ち下さい。
  bool gauge = false;
  int percent = 0;                // 0..100
  std::optional<BodyCount> body;  // during the transfer
  // During a restart wait (the wait line shown, no gauge): when the adapter is given up.
  std::optional<std::chrono::milliseconds> wait_limit;
};

// "[#####...............]  25%" and, with a body count, its bytes and rate. With `columns` (a
// terminal's width) the bar fits in one character less: the rate goes first, then the bytes, then
// the bar gets shorter.
std::string ProgressBar(int percent, const std::optional<BodyCount>& body,
                        std::optional<double> bytes_per_second, int columns = 0);

// The restart wait's line: how long it has waited, and at most how much longer.
std::string WaitLine(std::chrono::seconds waited, std::chrono::seconds limit);

class ProgressDisplay {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressDisplay(Console& console) : console_(console) {}

  // Shows what changed since the last call.
  void Update(const ProgressState& state, Clock::time_point now);

 private:
  void DrawBar(const ProgressState& state, Clock::time_point now);
  void DrawWait(const ProgressState& state, Clock::time_point now);
  // Draws `line` in place on a terminal, or as a plain line elsewhere.
  void DrawLine(const std::string& line);
  std::optional<double> Rate(const BodyCount& body, Clock::time_point now);

  Console& console_;
  std::string state_line_;  // the state line last written; empty: none since hidden
  std::string drawn_bar_;   // the bar last drawn
  int drawn_percent_ = -1;  // its percentage
  bool drawn_body_done_ = false;
  Clock::time_point drawn_at_{};
  std::optional<Clock::time_point> wait_start_;  // when the restart wait line came
  // Where the rate is measured from: the first count of the transfer and its time.
  std::optional<std::pair<int64_t, Clock::time_point>> rate_start_;
};

}  // namespace verup::cli
