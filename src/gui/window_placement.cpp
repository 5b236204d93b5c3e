#include "gui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace verup::gui {

QPoint CentredPosition(const QRect& screen, const QSize& outer) {
  const int top = (screen.height() - outer.height()) / 2;
  const int left = (screen.width() - outer.width()) / 2;
  return screen.topLeft() + QPoint(left, top);
}

void CentreOnPrimaryScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // Before the first show the frame is not known yet and the outer size is the client size.
  const QSize outer = window.frameGeometry().size();
  window.move(CentredPosition(screen->geometry(), outer));
}

}  // namespace verup::gui
