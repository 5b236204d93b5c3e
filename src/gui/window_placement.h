// Placing the program's windows on the screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace verup::gui {

// Top-left corner of a window of `outer` size centred in `screen`: half the difference on
// each axis, the division truncated toward zero.
QPoint CentredPosition(const QRect& screen, const QSize& outer);

// Moves `window` so that its outer frame is centred on the primary screen.
void CentreOnPrimaryScreen(QWidget& window);

}  // namespace verup::gui
