// The modal message boxes of the program.
#pragma once

#include <QString>

class QWidget;
#include <string>

#include "core/ports.h"

namespace verup::gui {

// Message texts separate their lines with CR LF; a box shows them as line breaks.
QString MessageText(const std::string& text);

// Shows a modal box with no owner window, so that it stays usable while the main window is
// disabled. Esc and the box's close button count as Cancel (or as OK when OK is the only button).
MsgAnswer ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons);

// A box (DetailsBox) that says under its text where the copy of the settings is kept and how many
// lines the adapter did not take, whose details hold those lines and the captured listing, with
// 設定を保存... to save the listing to a file the user chooses and, where the adapter can take
// them, 設定を書き戻す to write the settings back now. The box stays up after a save; OK or
// 設定を書き戻す end it. Enter is OK; Esc and the close button do nothing.
SettingsBoxAnswer ShowMessageBoxWithSettings(const std::string& text, const std::string& caption,
                                             MsgIcon icon, const KeptSettings& kept);

// The question when the settings could not be kept on disk: はい goes on without the copy;
// いいえ, the default, Esc and the close button stop.
bool AskGoOnWithoutSettingsCopy(const std::string& text, const std::string& caption);

// A box (DetailsBox) with an OK button and `details` (UTF-8) behind its details button; a plain
// message box when there are none. OK, Esc or its close button end it.
void ShowMessageBoxWithDetails(const std::string& text, const std::string& caption, MsgIcon icon,
                               const std::string& details);

// Asks for a file name and saves the settings there as a settings file, readable by the owner
// alone; tells the user when that fails. The dialog's object name is "SaveDialog1". True when the
// file was written.
bool SaveSettingsListing(QWidget* parent, const KeptSettings& kept);

}  // namespace verup::gui
