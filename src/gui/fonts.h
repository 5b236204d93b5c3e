// The Japanese system fonts the windows are drawn in, and their stand-ins on this platform.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace verup::gui {

inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kUiGothic = QStringLiteral("MS UI Gothic");
inline const QString kTerminal = QStringLiteral("Terminal");

// Maps the fonts above to faces that exist here: the system's Japanese faces in order of
// preference, and the IPA face shipped beside the program when the system has none of them.
// Safe to call more than once.
void InstallFontSubstitutions();

// The Japanese faces of this platform that stand in for the two Gothic fonts, best first.
QStringList JapaneseStandIns();
// Fixed-width faces that stand in for "Terminal", best first.
QStringList TerminalStandIns();
// The IPA face's file shipped with the program, loaded when none of JapaneseStandIns() exists;
// empty where the system provides the face itself.
QString BundledJapaneseFontFile();

// A font of `family` whose characters are `pixel_size` pixels high, whatever the screen's text
// scaling.
QFont PixelFont(const QString& family, int pixel_size, bool bold = false);

}  // namespace verup::gui
