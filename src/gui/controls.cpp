/*
 * Creates labels, pictures, panels and buttons as children of the given parent, which deletes them
 * with itself, so callers must not delete them separately. Positions are in the parent's
 * coordinates and no layout manages them. The object name lets a control be found again with
 * findChild. A control made after its parent is already visible stays hidden until it is shown
 * explicitly.
 */
#include "gui/controls.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace verup::gui {

TLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text,
                  const QRect& geometry) {
  return new TLabel(parent, name, text, geometry, Qt::AlignLeft | Qt::AlignTop,
                    LabelSizing::AutoSize);
}

TLabel* MakeCentredLabel(QWidget* parent, const QString& name, const QString& text,
                         const QRect& geometry) {
  return new TLabel(parent, name, text, geometry, Qt::AlignHCenter | Qt::AlignTop,
                    LabelSizing::Fixed);
}

QLabel* MakePicture(QWidget* parent, const QString& name, const QPixmap& pixmap, const QPoint& at) {
  auto* picture = new QLabel(parent);
  picture->setObjectName(name);
  picture->setPixmap(pixmap);
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The size comes from the pixmap, so nothing is scaled or cut: 32 by 16 pixels at (10, 20) end
  // before x = 42 and y = 36.
  picture->setGeometry(QRect(at, pixmap.size()));
  return picture;
}

QFrame* MakePanel(QWidget* parent, const QString& name, const QRect& geometry, PanelStyle style) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setGeometry(geometry);
  // The width of one line, not of the whole frame: the plain box is one pixel wide, while the
  // etched box draws a dark and a light line and takes two.
  panel->setLineWidth(1);
  switch (style) {
    case PanelStyle::Raised:
      panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
    case PanelStyle::WhiteSingleBorder: {
      panel->setFrameStyle(QFrame::Box | QFrame::Plain);
      QPalette palette = panel->palette();
      palette.setColor(QPalette::Window, Qt::white);
      // A plain frame is drawn in the WindowText colour, so this makes the border black. Child
      // labels inherit it for their text.
      palette.setColor(QPalette::WindowText, Qt::black);
      panel->setPalette(palette);
      // Its own role: a window drawn in the button-face colour would pass that role down, and
      // the panel and its labels would be drawn grey.
      panel->setBackgroundRole(QPalette::Window);
      // A child widget does not paint its background by default; without this the parent would
      // show through instead of white.
      panel->setAutoFillBackground(true);
      break;
    }
    case PanelStyle::Sunken:
      panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    case PanelStyle::Etched:
      panel->setFrameStyle(QFrame::Box | QFrame::Sunken);
      break;
  }
  return panel;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text,
                        const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  // Enter presses the button that has the focus, as Space does.
  button->setAutoDefault(true);
  return button;
}

}  // namespace verup::gui
