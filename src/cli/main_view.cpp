#include "cli/main_view.h"

#include <exception>

#include "cli/cli_texts.h"
#include "cli/file_problem_text.h"
#include "cli/shell_quote.h"
#include "core/Verup.h"
#include "core/kept_settings.h"

namespace verup::cli {

MainView::MainView(Console& console, Prompter* prompter, MainViewSettings settings)
    : console_(console), prompter_(prompter), settings_(std::move(settings)) {}

void MainView::SetFormEnabled(bool enabled) {
  if (!enabled) session_started_ = true;
  session_running_ = !enabled;
}

void MainView::ShowBox(const std::string& text, const std::string& caption, bool question) {
  const std::string box = "[" + caption + "]\n" + PlainLines(text) + "\n";
  if (question && prompter_ != nullptr) {
    console_.Ask(box);
  } else {
    console_.Err(box);
  }
}

MsgAnswer MainView::MessageBox(const std::string& text, const std::string& caption, MsgIcon,
                               MsgButtons buttons) {
  ShowBox(text, caption, buttons == MsgButtons::OkCancel && !settings_.yes);
  if (buttons == MsgButtons::Ok) {
    messages_.push_back(text);
    return MsgAnswer::Ok;
  }
  if (settings_.yes) {
    console_.Err(std::string(Tr(text::kAnsweredYes)) + "\n");
    return MsgAnswer::Ok;
  }
  const bool yes = prompter_ != nullptr && prompter_->AskYesNo("");
  return yes ? MsgAnswer::Ok : MsgAnswer::Cancel;
}

void MainView::MessageBoxWithDetails(const std::string& text, const std::string& caption, MsgIcon,
                                     const std::string& details, const std::string&) {
  ShowBox(text, caption);
  messages_.push_back(text);
  if (!details.empty()) console_.Err(PlainLines(details) + "\n");
}

SettingsBoxAnswer MainView::MessageBoxWithSettings(const std::string& text,
                                                   const std::string& caption, MsgIcon,
                                                   const KeptSettings& kept) {
  ShowBox(text, caption);
  messages_.push_back(text);
  console_.Err(PlainLines(KeptSettingsDetails(kept)) + "\n");
  const std::string port = "--port " + ShellQuoted(settings_.port) + " ";
  if (!kept.restorable) {
    // The adapter's program is erased: only the update run again can take the settings back.
    console_.Err(PlainLines(verup::text::kRunUpdateAgainFirst) + "\n");
    if (!settings_.image.empty()) {
      console_.Err(
          Fill(Tr(text::kUpdateAgainHint), {"verup-cli " + port + ShellQuoted(settings_.image)}) +
          "\n");
    }
  } else if (!kept.copy_path.empty()) {
    console_.Err(Fill(Tr(text::kRestoreHint),
                      {"verup-cli " + port + "--restore-settings " + ShellQuoted(kept.copy_path)}) +
                 "\n");
  }
  // As the window's button does: the settings written back at once, to the adapter that runs its
  // program; the kept copy is there already, so no file name is asked for.
  if (settings_.offer_write_back && kept.restorable && !settings_.yes && prompter_ != nullptr &&
      prompter_->AskYesNo(Tr(text::kWriteBackQuestion))) {
    if (settings_.before_write_back) settings_.before_write_back();
    return SettingsBoxAnswer::kRestore;
  }
  OfferSave(kept);
  return SettingsBoxAnswer::kClose;
}

bool MainView::GoOnWithoutSettingsCopy(const std::string& text) {
  ShowBox(text, verup::text::kCaptionStartup, !settings_.yes);
  if (settings_.yes) {
    console_.Err(std::string(Tr(text::kNoCopyNotAnswered)) + "\n");
    return false;
  }
  return prompter_ != nullptr && prompter_->AskYesNo("");
}

void MainView::SetKeepAwake(bool on) {
  on ? keep_awake_.Hold(system::kUpdateWhy) : keep_awake_.Release();
}

void MainView::SettingsCopyKept(const std::string& path) {
  console_.Err(Fill(Tr(text::kSettingsCopyKept), {path}) + "\n");
}

void MainView::OfferSave(const KeptSettings& kept) {
  if (!settings_.save_settings.empty()) {
    Save(settings_.save_settings, kept);
    return;
  }
  // The kept copy holds them on disk already, and is named above: nothing to ask.
  if (!kept.copy_path.empty()) return;
  if (settings_.yes || prompter_ == nullptr) {
    // A run with --save-settings captures the settings anew: of no use with the adapter's program
    // erased.
    if (kept.restorable) console_.Err(std::string(Tr(text::kSettingsSaveHint)) + "\n");
    return;
  }
  // Asked again after a failed save, until saved or declined with an empty answer.
  for (;;) {
    const std::optional<std::string> path = prompter_->AskLine(Tr(text::kSettingsSaveQuestion));
    if (!path || path->empty() || Save(*path, kept)) return;
  }
}

bool MainView::Save(const std::string& path, const KeptSettings& kept) {
  try {
    SaveSettingsFile(path, SettingsFileText(kept.listing, kept.header));
  } catch (const EInOutError& e) {
    // The reason in the user's words; the system's own only when it has none.
    const std::string reason = e.Error() != 0 ? ReasonText(e.Error()) : std::string(e.what());
    console_.Err(Fill(Tr(text::kSettingsNotSaved), {path, reason}) + "\n");
    return false;
  } catch (const std::exception& e) {
    console_.Err(Fill(Tr(text::kSettingsNotSaved), {path, e.what()}) + "\n");
    return false;
  }
  console_.Err(Fill(Tr(text::kSettingsSaved), {path}) + "\n");
  return true;
}

void MainView::ShowApplicationError(const std::string& text) {
  application_error_ = true;
  ShowBox(text, verup::text::kAppTitle);
}

}  // namespace verup::cli
