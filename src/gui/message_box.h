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

// A box with an OK button and details the user may open (none when `details` is empty).
void ShowMessageBoxWithDetails(const std::string& text, const std::string& caption, MsgIcon icon,
                               const std::string& details);

// A box with an OK button whose details name the settings the update could not write back and
// hold the captured listing, with 設定を保存... to save the listing to a file the user chooses.
// The box stays up after a save; OK, Esc or its close button end it.
void ShowMessageBoxWithSettings(const std::string& text, const std::string& caption, MsgIcon icon,
                                const KeptSettings& kept);

// Asks for a file name and saves the listing there, readable by the owner alone; tells the user
// when that fails. The dialog's object name is "SaveDialog1". True when the file was written.
bool SaveSettingsListing(QWidget* parent, const std::string& listing);

}  // namespace verup::gui
