// The windows' pictures, drawn here rather than loaded, each on a transparent background.
#pragma once

#include <QPixmap>

namespace verup::gui {

QPixmap LogoPicture();               // 152 x 31, main window's top left
QPixmap InformationMarkPicture();    // 32 x 32, beside the notice in the main window
QPixmap RightArrowPicture();         // 46 x 31, yellow, from the current to the new version
QPixmap InformationBubblePicture();  // 32 x 32, yellow speech bubble holding a lower-case i

}  // namespace verup::gui
