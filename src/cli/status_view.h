// The progress dialog on a terminal (TStatusView), and its cancel: Ctrl+C stands for closing the
// dialog, which poses the cancel question unless the update can no longer be cancelled.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "cli/console.h"
#include "cli/progress_display.h"
#include "cli/prompter.h"
#include "core/ports.h"

namespace verup::cli {

class StatusView : public verup::TStatusView {
 public:
  // `prompter`: where the cancel question is asked; nullptr when there is no terminal to ask on.
  StatusView(Console& console, Prompter* prompter);

  // What confirming the cancel runs: the session's CancelUpdate.
  void SetOnTerminate(std::function<void()> terminate) { on_terminate_ = std::move(terminate); }
  // Where the transfer's byte count comes from, nothing outside the transfer.
  void SetBodyCount(std::function<std::optional<BodyCount>()> count) {
    body_count_ = std::move(count);
  }
  // When the restart wait under way gives up, from its start; nothing outside the waits.
  void SetWaitLimit(std::function<std::optional<std::chrono::milliseconds>()> limit) {
    wait_limit_ = std::move(limit);
  }

  // Ctrl+C: the cancel question (asked when `ask` and there is a terminal), then the session's
  // cancel; refused with a message while the update cannot be cancelled. A question already up
  // stays as it is.
  void RequestCancel(bool ask);
  bool CancelQuestionUp() const { return question_up_; }
  // True once the user confirmed a cancel that reached the session.
  bool Cancelled() const { return cancelled_; }
  // Draws what changed; the event loop calls this after every event.
  void Draw();

  // ---- TStatusView ----
  void Show() override { state_.shown = true; }
  // What the session set last is drawn before the dialog goes: the settings gauge at 100 % once
  // the last line is stored, the bar where a failure stopped it.
  void Hide() override;
  void SetCaption(const std::string& text) override { state_.caption = text; }
  void SetMsg(const std::string& text) override { state_.msg = text; }
  void SetMsg2Visible(bool visible) override { state_.msg2 = visible; }
  void SetGaugeVisible(bool visible) override { state_.gauge = visible; }
  void SetGaugeProgress(int value) override { state_.percent = value; }
  void SetCancelEnabled(bool) override {}
  void SetCancelVisible(bool) override {}
  void SetYesNoVisible(bool) override {}
  void WithdrawQuestion() override;
  void SetCancelLocked(bool locked) override { locked_ = locked; }

 private:
  Console& console_;
  Prompter* prompter_;
  ProgressDisplay display_;
  ProgressState state_;
  bool locked_ = false;
  bool question_up_ = false;
  bool cancelled_ = false;
  bool withdrawn_ = false;
  std::function<void()> on_terminate_;
  std::function<std::optional<BodyCount>()> body_count_;
  std::function<std::optional<std::chrono::milliseconds>()> wait_limit_;
};

}  // namespace verup::cli
