#include "gui/message_box.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtGlobal>
#include <algorithm>
#include <exception>

#include "core/Verup.h"
#include "core/kept_settings.h"
#include "core/system_reason.h"
#include "gui/details_box.h"

namespace verup::gui {

QString MessageText(const std::string& text) {
  QString lines = QString::fromStdString(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return lines;
}

namespace {

// The texts carry their own line breaks. QMessageBox would also wrap every line wider than
// about 500 pixels; a label as wide as the longest line keeps each line whole.
void KeepLinesWhole(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (label == nullptr) return;
  const QFontMetrics metrics(label->font());
  int widest = 0;
  for (const QString& line : box.text().split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  label->setMinimumWidth(widest + 2);
}

void Prepare(QMessageBox& box, const std::string& text, const std::string& caption, MsgIcon icon) {
  box.setIcon(icon == MsgIcon::Error ? QMessageBox::Critical : QMessageBox::Information);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(MessageText(text));
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setTextFormat(Qt::PlainText);  // texts are never markup
  box.setWindowModality(Qt::ApplicationModal);
}

}  // namespace

MsgAnswer ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) {
  QMessageBox box;
  Prepare(box, text, caption, icon);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  if (buttons == MsgButtons::OkCancel) {
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setEscapeButton(cancel);
  } else {
    box.setEscapeButton(ok);
  }
  box.setDefaultButton(ok);
  KeepLinesWhole(box);
  box.exec();
  return box.clickedButton() == ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
}

SettingsBoxAnswer ShowMessageBoxWithSettings(const std::string& text, const std::string& caption,
                                             MsgIcon icon, const KeptSettings& kept) {
  DetailsBox box(text, caption, icon);
  box.SetInformativeText(KeptSettingsSummary(kept));
  box.SetDetails(KeptSettingsDetails(kept), DetailsFace::kCommands);
  QPushButton* ok = box.AddButton(QStringLiteral("OK"), QStringLiteral("Bt_ok"));
  box.AddActionButton(QStringLiteral("設定を保存..."), QStringLiteral("Bt_save"),
                      [&box, &kept] { SaveSettingsListing(&box, kept); });
  // With the adapter's program erased, the settings cannot go back until the update has run again.
  QPushButton* restore = nullptr;
  if (kept.restorable) {
    restore = box.AddButton(QStringLiteral("設定を書き戻す"), QStringLiteral("Bt_restore"));
  }
  // OK is the default: the settings are on disk, so a key pressed out of habit loses nothing and
  // starts nothing. No escape button: Esc and the close button leave the box up, so that the
  // user still decides what to do with the settings.
  box.SetDefaultButton(ok);
  box.SetEscapeButton(nullptr);
  QPushButton* const chosen = box.Run();
  return restore != nullptr && chosen == restore ? SettingsBoxAnswer::kRestore
                                                 : SettingsBoxAnswer::kClose;
}

bool AskGoOnWithoutSettingsCopy(const std::string& text, const std::string& caption) {
  QMessageBox box;
  Prepare(box, text, caption, MsgIcon::Error);
  box.setIcon(QMessageBox::Warning);
  QPushButton* yes = box.addButton(QMessageBox::Yes);
  QPushButton* no = box.addButton(QMessageBox::No);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  KeepLinesWhole(box);
  box.exec();
  return box.clickedButton() == yes;
}

void ShowMessageBoxWithDetails(const std::string& text, const std::string& caption, MsgIcon icon,
                               const std::string& details) {
  if (details.empty()) {
    ShowMessageBox(text, caption, icon, MsgButtons::Ok);
    return;
  }
  DetailsBox box(text, caption, icon);
  box.SetDetails(details, DetailsFace::kText);
  QPushButton* ok = box.AddButton(QStringLiteral("OK"), QStringLiteral("Bt_ok"));
  box.SetDefaultButton(ok);
  box.SetEscapeButton(ok);
  box.Run();
}

bool SaveSettingsListing(QWidget* parent, const KeptSettings& kept) {
  QFileDialog dialog(parent, QStringLiteral("設定の保存"), QDir::homePath(),
                     QStringLiteral("テキストファイル (*.txt);;すべてのファイル (*)"));
  dialog.setObjectName(QStringLiteral("SaveDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.selectFile(QStringLiteral("ta-settings.txt"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const std::string path = dialog.selectedFiles().first().toStdString();
  try {
    SaveSettingsFile(path, SettingsFileText(kept.listing, kept.header));
    return true;
  } catch (const EInOutError& e) {
    // The reason in the words of the interface; the system's own go to standard error.
    qWarning("verup: %s", e.what());
    ShowMessageBox(std::string("設定を保存できませんでした。\r\n") + path + "\r\n" +
                       (e.Error() != 0 ? ReasonForUser(e.Error()) : std::string(e.what())),
                   "エラー", MsgIcon::Error, MsgButtons::Ok);
    return false;
  } catch (const std::exception& e) {
    ShowMessageBox(std::string("設定を保存できませんでした。\r\n") + e.what(), "エラー",
                   MsgIcon::Error, MsgButtons::Ok);
    return false;
  }
}

}  // namespace verup::gui
