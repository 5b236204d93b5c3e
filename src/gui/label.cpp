/*
 * Keeps a label's text whole in one of two ways: Fit grows an auto-sizing label, while paintEvent
 * squeezes the text of a fixed one. SetText and font changes both lead to Fit, which QLabel's own
 * setText would bypass.
 */
#include "gui/label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace verup::gui {

TLabel::TLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry,
               Qt::Alignment alignment, LabelSizing sizing)
    : QLabel(text, parent), sizing_(sizing), laid_out_size_(geometry.size()) {
  setObjectName(name);
  setTextFormat(Qt::PlainText);
  setAlignment(alignment);
  setGeometry(geometry);
  Fit();
}

void TLabel::SetText(const QString& text) {
  setText(text);
  Fit();
}

QSize TLabel::TextSize() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()), metrics.height()};
}

void TLabel::Fit() {
  if (sizing_ != LabelSizing::AutoSize) {
    update();
    return;
  }
  // Measures from the laid-out size, not the current one, so the label shrinks back when a short
  // text follows a long one.
  resize(laid_out_size_.expandedTo(TextSize()));
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) Fit();
}

void TLabel::paintEvent(QPaintEvent* event) {
  const int needed = TextSize().width();
  if (sizing_ != LabelSizing::Fixed || needed <= width() || width() <= 0) {
    QLabel::paintEvent(event);
    return;
  }
  // Squeeze the text across the label's width rather than lose its ends.
  QPainter painter(this);
  // A text 200 pixels wide in a label of 100 is laid out at full width and drawn at scale 0.5.
  painter.scale(static_cast<qreal>(width()) / needed, 1.0);
  style()->drawItemText(&painter, QRect(0, 0, needed, height()), static_cast<int>(alignment()),
                        palette(), isEnabled(), text(), foregroundRole());
}

}  // namespace verup::gui
