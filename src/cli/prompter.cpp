/*
 * Puts a question and runs the event loop until something settles it. The input callbacks, Abandon
 * and LoseTerminal record the outcome in state_, which the loop's condition in AskLine watches.
 * They change it only from kWaiting, so the first outcome stands.
 */
#include "cli/prompter.h"

namespace verup::cli {
namespace {

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<bool> YesNoAnswer(std::string_view line) {
  const std::string_view answer = Trimmed(line);
  if (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "はい") {
    return true;
  }
  if (answer == "n" || answer == "N" || answer == "no" || answer == "NO" || answer == "いいえ") {
    return false;
  }
  return std::nullopt;
}

Prompter::Prompter(EventLoop& loop, Console& console, int in_fd)
    : loop_(loop), console_(console), input_(loop, in_fd), echo_(in_fd) {}

std::optional<std::string> Prompter::AskLine(const std::string& question) {
  // A handler run by the loop may ask while a question is up: it gets nothing at once, and the
  // first question goes on. After the input's end, even lines left in pending_ go unused.
  if (asking_ || input_ended_) return std::nullopt;
  echo_.Show();
  console_.Ask(question);
  asking_ = true;
  state_ = State::kWaiting;
  input_.Start(
      [this](std::string_view input) {
        pending_ += input;
        TakeLine();
      },
      [this] {
        // Text without a line end is no answer: "y" and then the end of input leaves the question
        // unanswered.
        input_ended_ = true;
        if (state_ == State::kWaiting) state_ = State::kEnded;
      });
  // What was read may already hold the answer (typed ahead, or a pipe).
  TakeLine();
  loop_.RunUntil([this] { return state_ != State::kWaiting; });
  input_.Stop();
  echo_.Hide();
  asking_ = false;
  if (state_ != State::kAnswered) {
    console_.Ask("\n");
    return std::nullopt;
  }
  return answer_;
}

bool Prompter::AskYesNo(const std::string& question) {
  for (;;) {
    const std::optional<std::string> line =
        AskLine((question.empty() ? question : question + " ") + "[y/n] ");
    if (!line) return false;
    // An empty line or "Yes" in mixed case is not among the accepted words, so the question comes
    // again.
    if (const std::optional<bool> yes = YesNoAnswer(*line)) return *yes;
  }
}

void Prompter::Abandon() {
  if (asking_ && state_ == State::kWaiting) state_ = State::kEnded;
}

void Prompter::LoseTerminal() {
  input_ended_ = true;
  Abandon();
}

void Prompter::TakeLine() {
  if (state_ != State::kWaiting) return;
  const size_t end = pending_.find('\n');
  if (end == std::string::npos) return;
  // From "y\nn\n" this takes "y" and leaves "n\n" for the next question. A '\r' before the line
  // end stays in the answer; YesNoAnswer trims it.
  answer_ = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  state_ = State::kAnswered;
}

}  // namespace verup::cli
