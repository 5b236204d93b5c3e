/*
 * Builds the version question from the two texts set beforehand and turns the answer into 1 to go
 * on or 0 to stop. ShowModal settles --yes first, through YesWrites, so the text it prints already
 * matches the decision. SetVer and SetUpver must come before it: an empty version counts as
 * unknown, and --yes does not refuse that.
 */
#include "cli/ver_check_view.h"

#include "cli/cli_texts.h"
#include "cli/translation.h"

namespace verup::cli {

bool YesWrites(std::optional<VersionOrder> order, VersionsAllowed allowed) {
  if (!order || *order == VersionOrder::kNewer) return true;
  return *order == VersionOrder::kSame ? allowed.same : allowed.older;
}

std::string VersionOrderLines(const std::string& adapter, const std::string& image,
                              bool yes_refused) {
  const std::optional<VersionOrder> order = ImageVersionOrder(adapter, image);
  if (!order) return {};
  switch (*order) {
    case VersionOrder::kNewer:
      return Fill(Tr(text::kImageNewer), {image, adapter}) + "\n";
    case VersionOrder::kSame:
      return Fill(Tr(text::kImageSame), {image}) + "\n" +
             (yes_refused ? std::string(Tr(text::kSameNeedsAllow)) + "\n" : std::string());
    case VersionOrder::kOlder:
      return Fill(Tr(text::kImageOlder), {image, adapter}) + "\n" +
             (yes_refused ? std::string(Tr(text::kOlderNeedsAllow)) + "\n" : std::string());
  }
  return {};
}

int VerCheckView::ShowModal() {
  // Can be true only with --yes: 2.01 over 2.01 without --allow-reinstall is kSame, so the hint
  // about allowing it is printed and the transfer question is left out.
  const bool refused = yes_ && !YesWrites(ImageVersionOrder(ver_, upver_), allowed_);
  const std::string question = std::string("[") + Tr(text::kVersionCaption) + "]\n" +
                               Tr(text::kCurrentVersion) + " " + ver_ + " → " +
                               Tr(text::kNewVersion) + " " + upver_ + "\n" +
                               VersionOrderLines(ver_, upver_, refused) +
                               (refused ? "" : std::string(Tr(text::kTransferQuestion)) + "\n");
  if (yes_ || prompter_ == nullptr) {
    console_.Err(question);
  } else {
    console_.Ask(question);
  }
  if (refused) {
    // Declined as いいえ declines it: the session ends before anything on the adapter changes.
    refused_not_newer_ = true;
    return 0;
  }
  if (yes_) {
    console_.Err(std::string(Tr(text::kAnsweredYes)) + "\n");
    return 1;
  }
  // The question is on the screen already, so the prompter gets an empty one; with no prompter the
  // answer is no.
  return prompter_ != nullptr && prompter_->AskYesNo("") ? 1 : 0;
}

}  // namespace verup::cli
