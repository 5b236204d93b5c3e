// How an entry of the dropped-down port list is drawn: its name, and beside it, lined up in a
// column of their own, the device it opens and what is there; greyed where nothing is.
#pragma once

#include <QStyledItemDelegate>

namespace verup::gui {

class PortEntryDelegate : public QStyledItemDelegate {
 public:
  // The entry's device and description ("/dev/ttyS0  16550A"), and whether nothing is behind it.
  static constexpr int kDetailRole = Qt::UserRole + 1;
  static constexpr int kAbsentRole = Qt::UserRole + 2;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // Where the details begin: past the widest name of the list.
  static int DetailColumn(const QStyleOptionViewItem& option, const QModelIndex& index);
};

}  // namespace verup::gui
