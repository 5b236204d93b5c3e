#include "cli/prompter.h"

#include <unistd.h>

#include <cerrno>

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
    : loop_(loop), console_(console), in_fd_(in_fd) {}

Prompter::~Prompter() {
  if (asking_) loop_.Unwatch(in_fd_);
}

std::optional<std::string> Prompter::AskLine(const std::string& question) {
  if (asking_ || input_ended_) return std::nullopt;
  console_.Err(question);
  asking_ = true;
  state_ = State::kWaiting;
  loop_.Watch(in_fd_, [this] { ReadInput(); });
  // The input may already hold the answer (typed ahead, or a pipe).
  if (pending_.find('\n') != std::string::npos) ReadInput();
  loop_.RunUntil([this] { return state_ != State::kWaiting; });
  loop_.Unwatch(in_fd_);
  asking_ = false;
  if (state_ != State::kAnswered) {
    console_.Err("\n");
    return std::nullopt;
  }
  return answer_;
}

bool Prompter::AskYesNo(const std::string& question) {
  for (;;) {
    const std::optional<std::string> line =
        AskLine((question.empty() ? question : question + " ") + "[y/n] ");
    if (!line) return false;
    if (const std::optional<bool> yes = YesNoAnswer(*line)) return *yes;
  }
}

void Prompter::Abandon() {
  if (asking_ && state_ == State::kWaiting) state_ = State::kEnded;
}

void Prompter::ReadInput() {
  if (state_ != State::kWaiting) return;
  size_t end = pending_.find('\n');
  if (end == std::string::npos) {
    char bytes[256];
    const ssize_t got = ::read(in_fd_, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      input_ended_ = true;
      state_ = State::kEnded;
      return;
    }
    pending_.append(bytes, static_cast<size_t>(got));
    end = pending_.find('\n');
    if (end == std::string::npos) return;
  }
  answer_ = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  state_ = State::kAnswered;
}

}  // namespace verup::cli
