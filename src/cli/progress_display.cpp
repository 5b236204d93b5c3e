#include "cli/progress_display.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "cli/display_width.h"
#include "cli/translation.h"

namespace verup::cli {
namespace {

constexpr int kBarWidth = 30;
// A terminal's bar is redrawn at most this often when only the bytes moved.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
// A rate measured over less than this says nothing yet.
constexpr auto kRateSettles = std::chrono::milliseconds(500);

std::string Kib(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  return text;
}

}  // namespace

std::string ProgressBar(int percent, const std::optional<BodyCount>& body,
                        std::optional<double> bytes_per_second, int columns) {
  percent = std::clamp(percent, 0, 100);
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  std::string bytes;
  std::string rate;
  if (body) {
    bytes =
        "  " + Fill(Tr("%s / %s bytes"), {std::to_string(body->sent), std::to_string(body->total)});
    if (bytes_per_second) rate = "  " + Kib(*bytes_per_second) + "/s";
  }
  // The last column stays free: a line that fills it wraps on some terminals.
  const int room = columns > 0 ? columns - 1 : std::numeric_limits<int>::max();
  const auto fixed = [&] { return 2 + 1 + 4 + DisplayWidth(bytes) + DisplayWidth(rate); };
  if (fixed() + kBarWidth > room) rate.clear();
  if (fixed() + kBarWidth > room) bytes.clear();
  const int width = std::clamp(room - fixed(), 1, kBarWidth);
  const int filled = percent * width / 100;
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(width - filled), '.') + "] " + number + bytes + rate;
}

std::string WaitLine(std::chrono::seconds waited, std::chrono::seconds limit) {
  const auto left = std::max(limit - waited, std::chrono::seconds(0));
  return Fill(Tr("waited %s s (at most %s s more)"),
              {std::to_string(waited.count()), std::to_string(left.count())});
}

void ProgressDisplay::Update(const ProgressState& state, Clock::time_point now) {
  if (!state.shown) {
    console_.EndLine();
    state_line_.clear();
    drawn_percent_ = -1;
    drawn_bar_.clear();
    rate_start_.reset();
    wait_start_.reset();
    return;
  }
  // A new line for a new caption or message; the wait line alone going makes none.
  const std::string line = state.caption + ": " + state.msg;
  if (line != state_line_) {
    console_.Out(line + (state.msg2 ? " しばらくお待ち下さい。\n" : "\n"));
    state_line_ = line;
    drawn_percent_ = -1;
    drawn_bar_.clear();
    rate_start_.reset();
    wait_start_.reset();
  }
  if (state.gauge) {
    DrawBar(state, now);
  } else if (state.msg2 && state.wait_limit) {
    DrawWait(state, now);
  } else {
    wait_start_.reset();
  }
}

void ProgressDisplay::DrawWait(const ProgressState& state, Clock::time_point now) {
  if (!wait_start_) wait_start_ = now;
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const auto waited = duration_cast<seconds>(now - *wait_start_);
  const std::string line =
      WaitLine(waited, duration_cast<seconds>(*state.wait_limit + std::chrono::milliseconds(999)));
  if (line == drawn_bar_) return;
  // Elsewhere than on a terminal, a line every ten seconds is enough.
  if (!console_.Redraw() && !drawn_bar_.empty() && waited.count() % 10 != 0) return;
  DrawLine(line);
  drawn_bar_ = line;
}

void ProgressDisplay::DrawLine(const std::string& line) {
  if (console_.Redraw()) {
    console_.Redraw(line);
  } else {
    console_.Out(line + "\n");
  }
}

std::optional<double> ProgressDisplay::Rate(const BodyCount& body, Clock::time_point now) {
  if (!rate_start_) rate_start_.emplace(body.sent, now);
  const auto elapsed = now - rate_start_->second;
  if (elapsed < kRateSettles) return std::nullopt;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return static_cast<double>(body.sent - rate_start_->first) / seconds;
}

void ProgressDisplay::DrawBar(const ProgressState& state, Clock::time_point now) {
  const int percent = std::clamp(state.percent, 0, 100);
  const std::optional<double> rate = state.body ? Rate(*state.body, now) : std::nullopt;
  // The gauge reaches 100 % before the last bytes went: their count is shown as well.
  const bool body_done = state.body && state.body->sent == state.body->total;
  const std::string bar =
      ProgressBar(percent, state.body, rate, console_.Redraw() ? console_.Columns() : 0);
  if (bar == drawn_bar_) return;
  if (console_.Redraw()) {
    if (percent == drawn_percent_ && now - drawn_at_ < kRedrawEvery && !body_done) return;
    console_.Redraw(bar);
  } else {
    // A plain line for every tenth reached, and one when the last byte went.
    const int tenth = percent / 10;
    if (drawn_percent_ >= 0 && tenth == drawn_percent_ / 10 && body_done == drawn_body_done_) {
      return;
    }
    console_.Out(bar + "\n");
  }
  drawn_bar_ = bar;
  drawn_percent_ = percent;
  drawn_body_done_ = body_done;
  drawn_at_ = now;
}

}  // namespace verup::cli
