#include "gui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace verup::gui {

QString MessageText(const std::string& text) {
  QString lines = QString::fromStdString(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return lines;
}

MsgAnswer ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) {
  QMessageBox box(icon == MsgIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromStdString(caption), MessageText(text), QMessageBox::NoButton);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setTextFormat(Qt::PlainText);  // texts are never markup
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  if (buttons == MsgButtons::OkCancel) {
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setEscapeButton(cancel);
  } else {
    box.setEscapeButton(ok);
  }
  box.setDefaultButton(ok);
  box.exec();
  return box.clickedButton() == ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
}

}  // namespace verup::gui
