// The Japanese system fonts the windows are drawn in, and their stand-ins on this platform.
#pragma once

#include <QFont>
#include <QString>

namespace verup::gui {

inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kUiGothic = QStringLiteral("MS UI Gothic");
inline const QString kTerminal = QStringLiteral("Terminal");

// Maps the fonts above to faces that exist here. Safe to call more than once.
void InstallFontSubstitutions();

// A font of `family` whose characters are `pixel_size` pixels high, whatever the screen's text
// scaling.
QFont PixelFont(const QString& family, int pixel_size, bool bold = false);

}  // namespace verup::gui
