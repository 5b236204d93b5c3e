// On Windows a Japanese system has the Gothic fonts themselves; other Windows versions have other
// Japanese faces, or none, in which case the IPA face shipped in the program's fonts folder is
// loaded.
#include <QCoreApplication>

#include "gui/fonts.h"

namespace verup::gui {

QStringList JapaneseStandIns() {
  return {QStringLiteral("MS PGothic"),   QStringLiteral("MS UI Gothic"),
          QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"),
          QStringLiteral("Meiryo"),       QStringLiteral("Yu Gothic"),
          QStringLiteral("MS Gothic"),    QStringLiteral("IPAPGothic")};
}

QStringList TerminalStandIns() {
  return {QStringLiteral("Consolas"), QStringLiteral("Courier New")};
}

QString BundledJapaneseFontFile() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/fonts/ipagp.ttf");
}

}  // namespace verup::gui
