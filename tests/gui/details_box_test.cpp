// The boxes with details as a person reads them: the settings failure box opens its details with
// every line whole and readable, the box can be enlarged, and its texts say what it holds. The
// test runs at the screen's 100 % and at 150 % scaling (ctest runs it twice).
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include "core/Verup.h"
#include "core/kept_settings.h"
#include "gui/details_box.h"
#include "gui/message_box.h"
#include "gui_test_support.h"

using verup::KeptSettings;
using verup::MsgIcon;
using verup::SettingsBoxAnswer;
using verup::gui::DetailsBox;
using verup::gui::testing::Find;
using verup::gui::testing::OnNextModal;

namespace {

const char* const kRestoreFailed =
    "本機のバージョンアップは完了しましたが、\r\n"
    "バージョンアップ前の設定値に戻すのに失敗しました。\r\n"
    "\r\n"
    "設定値を確認し、必要であれば再度設定して下さい。";

// What an update leaves after two refused lines: a kept copy in a long home folder, and a
// listing longer than the few lines a message box shows.
KeptSettings LongKept() {
  KeptSettings kept;
  kept.refused = {"ATS0=000S2=043S3=013S4=010S5=008", "AT&Z1=0312345678"};
  kept.unanswered = {"AT&W"};
  for (int n = 0; n < 24; ++n) {
    kept.listing += "ATS" + std::to_string(n) + "=" + std::to_string(100 + n) +
                    (n == 5 ? "&Z2=0312345678901234567890\\\\ISDN" : "") + "\r\n";
  }
  kept.copy_path =
      "/home/a-rather-long-user-name/.local/state/verup/"
      "settings-20261216-193000-123-KX550.txt";
  return kept;
}

// The details of `box`, opened, and whether each of their lines shows whole.
struct OpenedDetails {
  bool every_line_shows = false;
  bool selectable = false;
  bool box_on_screen = false;
  QSize closed_size;
  QSize open_size;
  QSize enlarged_size;
  QSize enlarged_details;
  QSize details_before_enlarging;
};

OpenedDetails OpenDetails(DetailsBox& box) {
  OpenedDetails seen;
  seen.closed_size = box.size();
  box.DetailsButton()->click();
  QApplication::processEvents();
  auto* details = Find<QPlainTextEdit>(box, "Details");
  seen.open_size = box.size();
  seen.every_line_shows = details->isVisible() && details->verticalScrollBar()->maximum() == 0 &&
                          details->horizontalScrollBar()->maximum() == 0;
  seen.selectable = details->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
  seen.box_on_screen = box.screen()->availableGeometry().contains(box.geometry());
  // The window can be made larger, and the details grow with it.
  seen.details_before_enlarging = details->size();
  box.resize(box.size() + QSize(120, 90));
  QApplication::processEvents();
  seen.enlarged_size = box.size();
  seen.enlarged_details = details->size();
  return seen;
}

}  // namespace

class DetailsBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void settingsBoxSaysWhatItHolds() {
    const KeptSettings kept = LongKept();
    QString text, informative;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<DetailsBox*>(modal);
      if (box == nullptr) return;
      text = box->text();
      informative = box->informativeText();
      Find<QPushButton>(*box, "Bt_ok")->click();
    });
    verup::gui::ShowMessageBoxWithSettings(kRestoreFailed, "エラー", MsgIcon::Error, kept);
    // The Part's words first and unchanged; the copy, the counts and the offer after them.
    QCOMPARE(text, verup::gui::MessageText(kRestoreFailed));
    QCOMPARE(
        informative,
        QStringLiteral("設定値の控えはこのファイルに保存してあります:\n") +
            QString::fromStdString(kept.copy_path) +
            QStringLiteral("\n本機TAが受け付けなかった設定: 2 行\n"
                           "本機TAから応答がなかった設定: 1 行\n"
                           "「設定を書き戻す」で、この設定値を本機TAに書き戻すことができます。"));
  }

  // Every line of the details readable once they are open, at this screen's scaling; the box
  // stays on the screen and can be made larger.
  void detailsOpenWholeAndTheBoxGrows() {
    OpenedDetails seen;
    QString details_text;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<DetailsBox*>(modal);
      if (box == nullptr) return;
      seen = OpenDetails(*box);
      details_text = box->detailedText();
      Find<QPushButton>(*box, "Bt_ok")->click();
    });
    verup::gui::ShowMessageBoxWithSettings(kRestoreFailed, "エラー", MsgIcon::Error, LongKept());
    QVERIFY2(seen.every_line_shows, qPrintable(QStringLiteral("box %1x%2 on a screen of %3x%4")
                                                   .arg(seen.open_size.width())
                                                   .arg(seen.open_size.height())
                                                   .arg(qApp->primaryScreen()->size().width())
                                                   .arg(qApp->primaryScreen()->size().height())));
    QVERIFY(seen.selectable);
    QVERIFY(seen.box_on_screen);
    QVERIFY(seen.open_size.height() > seen.closed_size.height());
    QVERIFY(seen.enlarged_size.width() > seen.open_size.width());
    QVERIFY(seen.enlarged_details.height() > seen.details_before_enlarging.height());
    QVERIFY(details_text.contains(QStringLiteral("ATS5=105&Z2=0312345678901234567890\\\\ISDN")));
  }

  // A failure box with details: the texts are the session's, the details open whole.
  void detailsBoxShowsItsDetails() {
    const std::string details =
        "デバイス: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\r\n"
        "理由: 他のプログラムが使用中です (プロセス 4321 minicom)。";
    OpenedDetails seen;
    QString text, details_seen;
    bool ok_is_default = false;
    bool esc_ended = false;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<DetailsBox*>(modal);
      if (box == nullptr) return;
      text = box->text();
      details_seen = box->detailedText();
      ok_is_default = box->DefaultButton() == Find<QPushButton>(*box, "Bt_ok");
      seen = OpenDetails(*box);
      QTest::keyClick(box, Qt::Key_Escape);
      esc_ended = box->isHidden();
    });
    verup::gui::ShowMessageBoxWithDetails("指定されたポートは使用できません。", "エラー",
                                          MsgIcon::Error, details);
    QCOMPARE(text, QStringLiteral("指定されたポートは使用できません。"));
    QCOMPARE(details_seen, verup::gui::MessageText(details));
    QVERIFY(ok_is_default);
    QVERIFY(esc_ended);
    QVERIFY(seen.every_line_shows);
  }

  // The box answers as the session needs: 設定を書き戻す only where the adapter can take the
  // settings, Enter is OK, and Esc and the close button leave the box up.
  void settingsBoxButtons() {
    struct Case {
      const char* name;
      bool restorable;
      const char* action;  // a button's name, or "enter", "escape+ok"
      SettingsBoxAnswer answer;
    };
    for (const Case& c : {Case{"restore", true, "Bt_restore", SettingsBoxAnswer::kRestore},
                          Case{"enter", true, "enter", SettingsBoxAnswer::kClose},
                          Case{"escape_then_ok", true, "escape+ok", SettingsBoxAnswer::kClose},
                          Case{"in_the_loader", false, "enter", SettingsBoxAnswer::kClose}}) {
      KeptSettings kept = LongKept();
      kept.restorable = c.restorable;
      bool has_restore = false;
      bool stayed_after_escape = true;
      QString informative;
      OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<DetailsBox*>(modal);
        if (box == nullptr) return;
        has_restore = Find<QPushButton>(*box, "Bt_restore") != nullptr;
        informative = box->informativeText();
        const QString action = QString::fromLatin1(c.action);
        if (action == QLatin1String("enter")) {
          QTest::keyClick(box, Qt::Key_Return);
        } else if (action == QLatin1String("escape+ok")) {
          QTest::keyClick(box, Qt::Key_Escape);
          box->close();
          stayed_after_escape = box->isVisible();
          Find<QPushButton>(*box, "Bt_ok")->click();
        } else {
          Find<QPushButton>(*box, c.action)->click();
        }
      });
      QCOMPARE(
          verup::gui::ShowMessageBoxWithSettings(kRestoreFailed, "エラー", MsgIcon::Error, kept),
          c.answer);
      QVERIFY2(has_restore == c.restorable, c.name);
      QVERIFY2(stayed_after_escape, c.name);
      QVERIFY2(
          informative.endsWith(verup::gui::MessageText(
              c.restorable ? verup::text::kWriteBackOffered : verup::text::kRunUpdateAgainFirst)),
          c.name);
    }
  }
};

QTEST_MAIN(DetailsBoxTest)
#include "details_box_test.moc"
