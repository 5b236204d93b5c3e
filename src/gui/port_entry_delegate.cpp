/*
 * Draws a list entry in two columns: the style paints the row without its text, then the name and
 * the detail are painted over it. Painting and measuring both take the detail's start from
 * DetailColumn, so the width asked for fits what is drawn. An entry without a detail is painted
 * and measured by its name alone.
 */
#include "gui/port_entry_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace verup::gui {
namespace {

// Space between a name and its details, in widths of "M".
constexpr int kGapEms = 2;

}  // namespace

// Measures every name in the index's column under the same parent, so all rows get the same start
// when their fonts match. With a widest name of 60 pixels and an M of 10, details begin at 60 + 2
// * 10 = 80.
int PortEntryDelegate::DetailColumn(const QStyleOptionViewItem& option, const QModelIndex& index) {
  const QAbstractItemModel* model = index.model();
  int widest = 0;
  for (int row = 0; row < model->rowCount(index.parent()); ++row) {
    const QString name = model->index(row, index.column(), index.parent()).data().toString();
    widest = std::max(widest, option.fontMetrics.horizontalAdvance(name));
  }
  return widest + kGapEms * option.fontMetrics.horizontalAdvance(QLatin1Char('M'));
}

void PortEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  // Taken before the item's text is cleared for the style's drawing.
  const QString name = item.text;
  const QString detail = index.data(kDetailRole).toString();
  const QStyle* style = item.widget != nullptr ? item.widget->style() : QApplication::style();
  // The row's background, selection and focus as the style draws them; the texts drawn here.
  item.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);

  const bool selected = (item.state & QStyle::State_Selected) != 0;
  const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::Text;
  // The view paints other rows with this painter too; font and pen must not carry over to them.
  painter->save();
  painter->setFont(item.font);
  painter->setPen(item.palette.color(QPalette::Active, role));
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
  if (!detail.isEmpty()) {
    const bool absent = index.data(kAbsentRole).toBool();
    // A selected row keeps the highlight's text colour, as grey is meant for the plain background.
    if (absent && !selected)
      painter->setPen(item.palette.color(QPalette::Disabled, QPalette::Text));
    painter->drawText(text.adjusted(DetailColumn(item, index), 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter, detail);
  }
  painter->restore();
}

QSize PortEntryDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const QString detail = index.data(kDetailRole).toString();
  if (detail.isEmpty()) return size;
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const int name_width = item.fontMetrics.horizontalAdvance(item.text);
  // The base size already counts this name and the style's margins, so the name's width is swapped
  // for the column's. Base 70, name 60, column 80 and detail 90 give 180.
  size.setWidth(size.width() - name_width + DetailColumn(item, index) +
                item.fontMetrics.horizontalAdvance(detail));
  return size;
}

}  // namespace verup::gui
