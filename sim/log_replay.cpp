/*
 * Plays a recorded script against a live byte stream. Host bytes collect in pending_, and Match
 * consumes them from the front: a command's exact bytes, then its body through TakeBody, or
 * unexpected bytes through Drop. Complete moves next_ forward and puts the recorded answers on the
 * scheduler, whose tasks later write them to the line. The script does not change after
 * construction, so references into its exchanges stay valid.
 */
#include "sim/log_replay.h"

#include <algorithm>

#include "sim/escape.h"

namespace verup::sim {

namespace {

// Enough of a command to recognise it in a message.
constexpr size_t kShown = 60;

std::string Shown(std::string_view bytes) {
  return "\"" + EscapeBytes(bytes, kShown) + "\"";
}

}  // namespace

LogReplay::LogReplay(Scheduler& clock, HostLine& line, ReplayScript script)
    : clock_(clock), line_(line), script_(std::move(script)) {}

LogReplay::~LogReplay() = default;

void LogReplay::Log(const std::string& text) {
  if (log_) log_(text);
}

void LogReplay::Warn(const std::string& text) {
  if (warn_) warn_(text);
}

void LogReplay::OnBytesFromHost(std::string_view bytes) {
  pending_.append(bytes);
  Match();
}

// Match asks this only once no later command matches in full, so a hit means pending_ is the start
// of one and cannot be judged before more bytes come.
bool LogReplay::LaterCommandMayFollow(size_t from) const {
  for (size_t i = from; i < script_.exchanges.size(); ++i) {
    if (std::string_view(script_.exchanges[i].exact).starts_with(pending_)) return true;
  }
  return false;
}

void LogReplay::Match() {
  while (!pending_.empty()) {
    if (next_ == script_.exchanges.size()) {
      // The log is over: the adapter it recorded said nothing more.
      Warn("after the end of the log: " + Shown(pending_) + " left unanswered");
      dropped_bytes_ += pending_.size();
      pending_.clear();
      return;
    }
    const ReplayExchange& expected = script_.exchanges[next_];
    if (in_body_) {
      TakeBody();
      continue;
    }
    if (pending_.starts_with(expected.exact)) {
      pending_.erase(0, expected.exact.size());
      if (expected.body.empty()) {
        Complete();
      } else {
        Log("load header of log line " + std::to_string(expected.line) + "; taking " +
            std::to_string(expected.body.size()) + " body bytes");
        in_body_ = true;
        body_taken_ = 0;
      }
      continue;
    }
    if (std::string_view(expected.exact).starts_with(pending_)) return;  // the rest is on its way

    // Not what the log shows next: a later command, or bytes the log never expects.
    size_t later = next_ + 1;
    while (later < script_.exchanges.size() &&
           !pending_.starts_with(script_.exchanges[later].exact)) {
      ++later;
    }
    if (later < script_.exchanges.size()) {
      Warn("expected " + Shown(expected.exact) + " (log line " + std::to_string(expected.line) +
           "), got " + Shown(pending_) + ": skipping to log line " +
           std::to_string(script_.exchanges[later].line) + ", " + std::to_string(later - next_) +
           " command(s) left unanswered");
      // With next_ at 2 and the match at 5, commands 2, 3 and 4 are skipped and none of their
      // answers is scheduled; the next round takes command 5.
      skipped_ += static_cast<int>(later - next_);
      next_ = later;
      continue;
    }
    if (LaterCommandMayFollow(next_ + 1)) return;
    Drop();
  }
}

void LogReplay::TakeBody() {
  const ReplayExchange& expected = script_.exchanges[next_];
  // Bytes past the body stay for the next command: with 900 of 1000 body bytes taken and 150
  // pending, 100 are taken and 50 remain.
  const size_t count = std::min(pending_.size(), expected.body.size() - body_taken_);
  for (size_t i = 0; i < count; ++i) {
    if (pending_[i] == expected.body[body_taken_ + i]) continue;
    // The count is never reset, so only the first difference of the whole replay is reported, not
    // one for each body.
    if (body_differences_ == 0) {
      Warn("the body differs from the log's from byte " + std::to_string(body_taken_ + i) +
           " on (another image?); taken by its length");
    }
    ++body_differences_;
  }
  pending_.erase(0, count);
  body_taken_ += count;
  if (body_taken_ < expected.body.size()) return;
  in_body_ = false;
  Complete();
}

// Leaves next_ alone, so the same command is still expected; what follows the CR is matched afresh
// in the next round.
void LogReplay::Drop() {
  const ReplayExchange& expected = script_.exchanges[next_];
  const size_t cr = pending_.find('\r');
  const size_t count = cr == std::string::npos ? pending_.size() : cr + 1;
  Warn("expected " + Shown(expected.exact) + " (log line " + std::to_string(expected.line) +
       "), got " + Shown(std::string_view(pending_).substr(0, count)) + ": left unanswered");
  dropped_bytes_ += count;
  pending_.erase(0, count);
}

void LogReplay::Complete() {
  const ReplayExchange& done = script_.exchanges[next_++];
  Log("command of log line " + std::to_string(done.line) + ": " + Shown(done.exact) + ", " +
      std::to_string(done.answers.size()) + " answer(s)");
  // Each delay counts from this moment, not from the answer before: delays of 20 and 50 ms put the
  // answers 30 ms apart.
  for (const TimedAnswer& answer : done.answers) {
    ++answers_due_;
    clock_.After(answer.after, [this, alive = std::weak_ptr<int>(alive_), bytes = answer.bytes] {
      if (alive.expired()) return;
      // Counted down before CheckFinished, which would otherwise see the last answer as still due
      // and never finish.
      --answers_due_;
      Log("answer " + Shown(bytes));
      line_.SendToHost(bytes);
      CheckFinished();
    });
  }
  // Ends the replay when the last command has no answers; otherwise the answers just counted hold
  // it back.
  CheckFinished();
}

void LogReplay::CheckFinished() {
  if (finished_ || next_ < script_.exchanges.size() || answers_due_ > 0) return;
  finished_ = true;
  Log("the log is played to its end");
  if (on_finished_) on_finished_();
}

}  // namespace verup::sim
