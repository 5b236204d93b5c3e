// Controls placed at fixed pixel positions, as the program's windows are laid out.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>

#include "gui/label.h"

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace verup::gui {

enum class PanelStyle {
  Raised,             // a raised panel that groups controls
  WhiteSingleBorder,  // a white area inside a one-pixel border
  Sunken,             // a sunken frame around a part of a window
  Etched,             // an engraved line around a part of a window
};

// A label whose text starts at its top left and that grows with its text.
TLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry);
// A label of fixed size with its text centred across it.
TLabel* MakeCentredLabel(QWidget* parent, const QString& name, const QString& text,
                         const QRect& geometry);
// A picture the size of `pixmap`; its transparent parts show what lies beneath.
QLabel* MakePicture(QWidget* parent, const QString& name, const QPixmap& pixmap, const QPoint& at);
QFrame* MakePanel(QWidget* parent, const QString& name, const QRect& geometry, PanelStyle style);
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text,
                        const QRect& geometry);

}  // namespace verup::gui
