// The modal message boxes of the program.
#pragma once

#include <QString>
#include <string>

#include "core/ports.h"

namespace verup::gui {

// Message texts separate their lines with CR LF; a box shows them as line breaks.
QString MessageText(const std::string& text);

// Shows a modal box with no owner window, so that it stays usable while the main window is
// disabled. Esc and the box's close button count as Cancel (or as OK when OK is the only button).
MsgAnswer ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons);

}  // namespace verup::gui
