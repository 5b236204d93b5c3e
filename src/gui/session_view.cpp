/*
 * Passes the session's questions and notices to the shared box functions and hands their answers
 * back unchanged, so the windows derived from SessionView need no versions of their own. The only
 * state is the sleep hold, which SetKeepAwake takes and gives up.
 */
#include "gui/session_view.h"

#include <QtGlobal>

#include "core/Verup.h"
#include "gui/message_box.h"

namespace verup::gui {

MsgAnswer SessionView::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                  MsgButtons buttons) {
  return ShowMessageBox(text, caption, icon, buttons);
}

SettingsBoxAnswer SessionView::MessageBoxWithSettings(const std::string& text,
                                                      const std::string& caption, MsgIcon icon,
                                                      const KeptSettings& kept) {
  return ShowMessageBoxWithSettings(text, caption, icon, kept);
}

bool SessionView::GoOnWithoutSettingsCopy(const std::string& text) {
  return AskGoOnWithoutSettingsCopy(text, text::kCaptionStartup);
}

void SessionView::MessageBoxWithDetails(const std::string& text, const std::string& caption,
                                        MsgIcon icon, const std::string& details,
                                        const std::string& log_text) {
  // Logged before the box opens, so the line is out while the box still waits. The "%s" keeps
  // percent signs in the text from being read as formats.
  if (!log_text.empty()) qWarning("verup: %s", log_text.c_str());
  ShowMessageBoxWithDetails(text, caption, icon, details);
}

void SessionView::SetKeepAwake(bool on) {
  on ? keep_awake_.Hold(system::kUpdateWhy) : keep_awake_.Release();
}

void SessionView::ShowApplicationError(const std::string& text) {
  ShowMessageBox(text, text::kAppTitle, MsgIcon::Error, MsgButtons::Ok);
}

}  // namespace verup::gui
