/*
 * Keeps one ProgressState, which the setters change and Draw hands to the display with the byte
 * count and wait limit fetched afresh. A cancel runs in RequestCancel; while its question waits
 * for an answer, question_up_ holds back drawing and WithdrawQuestion can end the question through
 * the prompter. A confirmed cancel calls on_terminate_ and then draws.
 */
#include "cli/status_view.h"

#include "cli/cli_texts.h"

namespace verup::cli {

StatusView::StatusView(Console& console, Prompter* prompter)
    : console_(console), prompter_(prompter), display_(console) {}

void StatusView::Draw() {
  // The question has the terminal while it is up.
  if (question_up_) return;
  state_.body = body_count_ ? body_count_() : std::nullopt;
  state_.wait_limit = wait_limit_ ? wait_limit_() : std::nullopt;
  display_.Update(state_, ProgressDisplay::Clock::now());
}

void StatusView::Hide() {
  // Draws with the dialog still shown; the next Draw takes it away.
  Draw();
  state_.shown = false;
}

void StatusView::RequestCancel(bool ask) {
  if (question_up_) {
    console_.Ask(std::string(Tr(text::kCancelQuestion)) + " [y/n] ");
    return;
  }
  if (locked_) {
    console_.Err(std::string(Tr(text::kCancelRefused)) + "\n");
    return;
  }
  if (ask && prompter_ != nullptr) {
    question_up_ = true;
    withdrawn_ = false;
    console_.EndLine();
    const bool yes = prompter_->AskYesNo(Tr(text::kCancelQuestion));
    question_up_ = false;
    // Once the question is withdrawn, even a yes counts for nothing.
    if (withdrawn_) {
      console_.Err(std::string(Tr(text::kCancelWithdrawn)) + "\n");
      if (locked_) console_.Err(std::string(Tr(text::kCancelRefused)) + "\n");
      return;
    }
    if (!yes) return;
  }
  cancelled_ = true;
  console_.Err(std::string(Tr(text::kCancelled)) + "\n");
  state_.shown = false;  // as the dialog hides after はい
  if (on_terminate_) on_terminate_();
  Draw();
}

void StatusView::WithdrawQuestion() {
  if (!question_up_) return;
  withdrawn_ = true;
  prompter_->Abandon();
}

}  // namespace verup::cli
