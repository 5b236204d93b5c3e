// The main window on a terminal (TMainView): the image and the port come from the command line,
// message boxes are written to standard error, the start-up question is asked there, and what
// the session showed is kept for the exit code.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/prompter.h"
#include "core/ports.h"
#include "system/sleep_inhibitor.h"

namespace verup::cli {

struct MainViewSettings {
  std::string port;           // "COM1" .. "COM9" or a device path
  int bps_index = 1;          // 0 = 38400, 1 = 115200
  bool yes = false;           // answer the questions with yes
  std::string save_settings;  // where kept settings are saved without asking; empty: ask
  std::string image;          // the image of an update, for the command that runs it again
  // An update, which offers to write the settings back at once after a failure (on a terminal,
  // without --yes); a restore, a backup and the rest ask nothing.
  bool offer_write_back = false;
  // Called when the user chose to write the settings back at once, before that begins.
  std::function<void()> before_write_back = {};
};

class MainView : public verup::TMainView {
 public:
  // `prompter`: where questions are asked; nullptr when there is no terminal to ask on. A
  // prompter whose terminal is gone declines every question.
  MainView(Console& console, Prompter* prompter, MainViewSettings settings);

  // Texts of the message boxes shown, in order.
  const std::vector<std::string>& Messages() const { return messages_; }
  bool ApplicationErrorShown() const { return application_error_; }
  bool TerminateRequested() const { return terminate_requested_; }
  // The session disabled the form: an update began.
  bool SessionStarted() const { return session_started_; }
  // Between the form's disabling and its enabling again.
  bool SessionRunning() const { return session_running_; }

  // ---- TMainView ----
  std::string FilenameText() const override { return filename_; }
  void SetFilenameText(const std::string& text) override { filename_ = text; }
  std::string ComText() const override { return settings_.port; }
  void SelectCom(int) override {}  // the port is the command line's
  int BpsIndex() const override { return settings_.bps_index; }
  void SelectBps(int) override {}  // so is the speed
  void SetFormEnabled(bool enabled) override;
  MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) override;
  SettingsBoxAnswer MessageBoxWithSettings(const std::string& text, const std::string& caption,
                                           MsgIcon icon, const KeptSettings& kept) override;
  bool GoOnWithoutSettingsCopy(const std::string& text) override;
  void SettingsCopyKept(const std::string& path) override;
  // The machine is kept from sleeping meanwhile (logind's lock; on Windows the thread's state).
  void SetKeepAwake(bool on) override;
  // The details follow the box; the port's own words are in the dialogue log already (--log).
  void MessageBoxWithDetails(const std::string& text, const std::string& caption, MsgIcon icon,
                             const std::string& details, const std::string& log_text) override;
  std::optional<std::string> ChooseFile(const std::string&) override { return std::nullopt; }
  void ShowApplicationError(const std::string& text) override;
  void Terminate() override { terminate_requested_ = true; }
  // The dialogue log is written by the port (--log); the hidden controls have no place here.
  void AppendLog(const std::string&) override {}
  void ShowSentLength(int) override {}
  void ShowReceivedCount(int) override {}

 private:
  // A box's text; one that asks goes where questions go.
  void ShowBox(const std::string& text, const std::string& caption, bool question = false);
  void OfferSave(const KeptSettings& kept);
  bool Save(const std::string& path, const KeptSettings& kept);

  Console& console_;
  Prompter* prompter_;
  const MainViewSettings settings_;
  std::string filename_;
  std::vector<std::string> messages_;
  bool application_error_ = false;
  bool terminate_requested_ = false;
  bool session_started_ = false;
  bool session_running_ = false;
  system::SleepInhibitor keep_awake_;
};

}  // namespace verup::cli
