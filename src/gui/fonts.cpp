#include "gui/fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace verup::gui {
namespace {

// Loads the shipped IPA face once, when the system has none of the Japanese stand-ins.
void LoadBundledFaceIfNeeded() {
  static bool looked = false;
  if (looked || QGuiApplication::instance() == nullptr) return;
  looked = true;
  const QString file = BundledJapaneseFontFile();
  if (file.isEmpty()) return;
  const QStringList families = QFontDatabase::families();
  for (const QString& face : JapaneseStandIns()) {
    if (families.contains(face, Qt::CaseInsensitive)) return;
  }
  QFontDatabase::addApplicationFont(file);
}

}  // namespace

void InstallFontSubstitutions() {
  LoadBundledFaceIfNeeded();
  // insertSubstitutions keeps entries already present, so repeated calls add nothing.
  const QStringList japanese = JapaneseStandIns();
  QFont::insertSubstitutions(kPGothic, japanese);
  QFont::insertSubstitutions(kUiGothic, japanese);
  QFont::insertSubstitutions(kTerminal, TerminalStandIns());
}

QFont PixelFont(const QString& family, int pixel_size, bool bold) {
  QFont font(family);
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

}  // namespace verup::gui
