/*
 * Paints four fixed-size pictures with QPainter on transparent pixmaps. Each picture function
 * takes its canvas from TransparentPixmap, turns antialiasing on and paints from back to front,
 * since later shapes cover earlier ones. The two information pictures end with DrawLetterI, which
 * sets its own pen and brush. Nothing is kept between calls, so every call paints a new pixmap,
 * and the Qt application object must exist first.
 */
#include "gui/pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace verup::gui {
namespace {

QPixmap TransparentPixmap(int width, int height) {
  QPixmap pixmap(width, height);
  // A new QPixmap holds undefined pixels; without this fill, whatever no shape covers would show
  // them.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A lower-case i made of a dot and a stem, so that it looks the same whatever fonts exist.
void DrawLetterI(QPainter& painter, const QPointF& dot_centre, qreal dot_radius, const QRectF& stem,
                 const QColor& colour) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(dot_centre, dot_radius, dot_radius);
  painter.drawRect(stem);
}

}  // namespace

QPixmap LogoPicture() {
  QPixmap pixmap = TransparentPixmap(152, 31);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor navy(0, 0, 128);
  // An emblem of three lines of rising length: a line carrying data.
  painter.setPen(Qt::NoPen);
  painter.setBrush(navy);
  painter.drawRoundedRect(QRectF(1, 2, 36, 27), 5, 5);
  painter.setBrush(Qt::white);
  for (int i = 0; i < 3; ++i) {
    // The lines start at y 8, 14 and 20 with widths 12, 19 and 26; the longest ends at x 32,
    // inside the emblem's right edge at 37.
    const qreal y = 8 + i * 6;
    painter.drawRoundedRect(QRectF(6, y, 12 + i * 7, 3), 1.5, 1.5);
  }
  QFont font(QStringLiteral("DejaVu Sans"));
  // Set in pixels, not points, so that the screen's resolution does not change the text's height
  // within the 31 pixels.
  font.setPixelSize(21);
  font.setBold(true);
  font.setItalic(true);
  painter.setFont(font);
  // Text is drawn with the pen, which was off for the emblem.
  painter.setPen(navy);
  painter.drawText(QRectF(42, 0, 110, 31), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("ISDN TA"));
  return pixmap;
}

QPixmap InformationMarkPicture() {
  QPixmap pixmap = TransparentPixmap(32, 32);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(128, 128, 128));  // shadow
  painter.drawEllipse(QRectF(3, 3, 28, 28));
  painter.setPen(QPen(QColor(0, 0, 128), 1));
  painter.setBrush(QColor(0, 0, 255));
  // As large as the shadow but two pixels up and left, so the grey shows only along the lower
  // right.
  painter.drawEllipse(QRectF(1, 1, 28, 28));
  DrawLetterI(painter, QPointF(15, 8.5), 2.5, QRectF(12.5, 12.5, 5, 12), Qt::white);
  return pixmap;
}

QPixmap RightArrowPicture() {
  QPixmap pixmap = TransparentPixmap(46, 31);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Clockwise from the shaft's top left; shaft (y 9 to 22) and head (1.5 to 29.5) both centre on
  // the tip's y, 15.5.
  const QPolygonF arrow({QPointF(1, 9), QPointF(24, 9), QPointF(24, 1.5), QPointF(44.5, 15.5),
                         QPointF(24, 29.5), QPointF(24, 22), QPointF(1, 22)});
  painter.setPen(QPen(QColor(128, 128, 0), 1));
  painter.setBrush(QColor(255, 255, 0));
  painter.drawPolygon(arrow);
  return pixmap;
}

QPixmap InformationBubblePicture() {
  QPixmap pixmap = TransparentPixmap(32, 32);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath bubble;
  bubble.addEllipse(QRectF(1, 1, 30, 23));
  QPainterPath tail;
  tail.moveTo(8, 19);
  tail.lineTo(4, 31);
  tail.lineTo(16, 22);
  tail.closeSubpath();
  painter.setPen(QPen(QColor(128, 128, 0), 1));
  painter.setBrush(QColor(255, 255, 0));
  // United into one shape, so that the outline runs round bubble and tail without crossing between
  // them.
  painter.drawPath(bubble.united(tail));
  DrawLetterI(painter, QPointF(16, 6.5), 2, QRectF(14, 10, 4, 10), QColor(0, 0, 128));
  return pixmap;
}

}  // namespace verup::gui
