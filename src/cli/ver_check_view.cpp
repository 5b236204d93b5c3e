#include "cli/ver_check_view.h"

#include "cli/cli_texts.h"

namespace verup::cli {

int VerCheckView::ShowModal() {
  const std::string question = std::string("[") + text::kVersionCaption + "]\n" +
                               text::kCurrentVersion + " " + ver_ + " → " + text::kNewVersion +
                               " " + upver_ + "\n" + text::kTransferQuestion + "\n";
  if (yes_ || prompter_ == nullptr) {
    console_.Err(question);
  } else {
    console_.Ask(question);
  }
  if (yes_) {
    console_.Err(std::string(text::kAnsweredYes) + "\n");
    return 1;
  }
  return prompter_ != nullptr && prompter_->AskYesNo("") ? 1 : 0;
}

}  // namespace verup::cli
