// What the program's windows do alike as the session's view: the modal boxes, the standard error
// box and keeping the machine awake while the adapter's settings are in the program's hands.
#pragma once

#include <string>

#include "core/ports.h"
#include "system/sleep_inhibitor.h"

namespace verup::gui {

class SessionView : public TMainView {
 public:
  MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) override;
  SettingsBoxAnswer MessageBoxWithSettings(const std::string& text, const std::string& caption,
                                           MsgIcon icon, const KeptSettings& kept) override;
  bool GoOnWithoutSettingsCopy(const std::string& text) override;
  // The details are in the box; the system's own words go to the program's standard error.
  void MessageBoxWithDetails(const std::string& text, const std::string& caption, MsgIcon icon,
                             const std::string& details, const std::string& log_text) override;
  // The machine is kept from sleeping meanwhile (logind's lock; on Windows the thread's state).
  void SetKeepAwake(bool on) override;
  void ShowApplicationError(const std::string& text) override;

 private:
  system::SleepInhibitor keep_awake_;
};

}  // namespace verup::gui
