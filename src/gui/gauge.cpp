#include "gui/gauge.h"

#include <QPainter>
#include <algorithm>

#include "gui/fonts.h"

namespace verup::gui {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  setFont(PixelFont(kTerminal, 19));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetProgress(int value) {
  const int clamped = std::clamp(value, kMinValue, kMaxValue);
  if (clamped == progress_) return;
  progress_ = clamped;
  update();
}

QString TGauge::Text() const {
  return QStringLiteral("%1%").arg(progress_);
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor navy(0, 0, 128);
  // A one-pixel black border around the bar.
  painter.fillRect(rect(), Qt::black);
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  const int filled_width = inner.width() * progress_ / kMaxValue;
  const QRect filled(inner.left(), inner.top(), filled_width, inner.height());
  const QRect empty(inner.left() + filled_width, inner.top(), inner.width() - filled_width,
                    inner.height());
  painter.fillRect(filled, navy);
  painter.fillRect(empty, Qt::white);

  // The text is black; where it crosses the filled part it takes the empty part's colour so
  // that it stays readable on navy.
  painter.setFont(font());
  painter.setClipRect(empty);
  painter.setPen(Qt::black);
  painter.drawText(inner, Qt::AlignCenter, Text());
  painter.setClipRect(filled);
  painter.setPen(Qt::white);
  painter.drawText(inner, Qt::AlignCenter, Text());
}

}  // namespace verup::gui
