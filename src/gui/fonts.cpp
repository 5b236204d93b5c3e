#include "gui/fonts.h"

#include <QStringList>

namespace verup::gui {

void InstallFontSubstitutions() {
  // insertSubstitutions keeps entries already present, so repeated calls add nothing.
  QFont::insertSubstitutions(kPGothic, {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
  QFont::insertSubstitutions(kUiGothic,
                             {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
  QFont::insertSubstitutions(kTerminal,
                             {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
}

QFont PixelFont(const QString& family, int pixel_size, bool bold) {
  QFont font(family);
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

}  // namespace verup::gui
