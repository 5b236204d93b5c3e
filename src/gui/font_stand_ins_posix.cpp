// On Linux the IPA fonts come with the system (the package depends on them).
#include "gui/fonts.h"

namespace verup::gui {

QStringList JapaneseStandIns() {
  return {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")};
}

QStringList TerminalStandIns() {
  return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")};
}

QString BundledJapaneseFontFile() {
  return {};
}

}  // namespace verup::gui
