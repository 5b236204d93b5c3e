// The version confirmation dialog: layout, the two versions, focus and every way of answering.
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "gui/ver_check.h"
#include "gui/window_placement.h"
#include "gui_test_support.h"

using verup::gui::TVerCheckDlg;
using verup::gui::testing::Find;
using verup::gui::testing::OnNextModal;

// Runs the version confirmation dialog as a real window and checks both its resting state and its
// behaviour when it is shown modally. Each test builds its own dialog, so nothing carries over
// between tests; Qt Test calls a slot once per row of the matching _data slot. The tests that show
// the dialog first hand OnNextModal a handler and then call ShowModal, because ShowModal does not
// return until that handler has answered the dialog. Findings are stored in locals inside the
// handler and compared after ShowModal returns.
class VerCheckDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void window();
  void controls_data();
  void controls();
  void colours();
  void pictures();
  void tabOrder();
  void answers_data();
  void answers();
  void focusIsOnNoEachTimeShown();
  void opensCentred();
  void labelsShowTheVersionsSet();
};

void VerCheckDlgTest::window() {
  TVerCheckDlg dlg;
  QCOMPARE(dlg.objectName(), QStringLiteral("VerCheckDlg"));
  QCOMPARE(dlg.windowTitle(), QStringLiteral("バージョンの確認"));
  QCOMPARE(dlg.size(), QSize(425, 308));
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
  QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(dlg.parentWidget() == nullptr);  // usable while the main window is disabled
  QVERIFY(dlg.isHidden());
  QCOMPARE(dlg.font().pixelSize(), 12);
  // QFontInfo reports the font actually matched, not the one asked for, so this fails on a machine
  // where IPAPGothic is not installed.
  QCOMPARE(QFontInfo(dlg.font()).family(), QStringLiteral("IPAPGothic"));
}

// Positions are relative to the parent, which is why the parent is a column of its own: Label4 at
// (56, 16) inside Panel1 at (24, 144) sits at (80, 160) in the dialog. The text column is compared
// only for labels without a picture and for buttons; for the other rows it is a filler.
void VerCheckDlgTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("pixel_size");
  const QString dlg = QStringLiteral("VerCheckDlg");
  QTest::newRow("Bevel1") << "Bevel1" << dlg << QRect(8, 8, 409, 233) << QString() << 12;
  QTest::newRow("Label1") << "Label1" << dlg << QRect(42, 32, 138, 19)
                          << QStringLiteral("現在のバージョン") << 19;
  QTest::newRow("Label2") << "Label2" << dlg << QRect(266, 32, 133, 19)
                          << QStringLiteral("新しいバージョン") << 19;
  QTest::newRow("Panel2") << "Panel2" << dlg << QRect(48, 64, 100, 36) << QString() << 12;
  // Before a version is set the label holds five spaces, and so does Lb_upver.
  QTest::newRow("Lb_ver") << "Lb_ver"
                          << "Panel2" << QRect(16, 2, 45, 29) << QStringLiteral("     ") << 29;
  QTest::newRow("Image1") << "Image1" << dlg << QRect(184, 64, 46, 31) << QString() << 12;
  QTest::newRow("Panel3") << "Panel3" << dlg << QRect(272, 64, 100, 36) << QString() << 12;
  QTest::newRow("Lb_upver") << "Lb_upver"
                            << "Panel3" << QRect(16, 2, 45, 29) << QStringLiteral("     ") << 29;
  QTest::newRow("Label3") << "Label3" << dlg << QRect(109, 112, 225, 19)
                          << QStringLiteral("プログラムを転送しますか？") << 19;
  QTest::newRow("Panel1") << "Panel1" << dlg << QRect(24, 144, 377, 73) << QString() << 12;
  QTest::newRow("Image2") << "Image2"
                          << "Panel1" << QRect(8, 16, 32, 32) << QString() << 12;
  QTest::newRow("Label4") << "Label4"
                          << "Panel1" << QRect(56, 16, 300, 13)
                          << QStringLiteral("ホームページの注意をよくご覧になってから、バージョン")
                          << 13;
  QTest::newRow("Label5") << "Label5"
                          << "Panel1" << QRect(56, 32, 129, 13)
                          << QStringLiteral("アップを行ってください。") << 13;
  QTest::newRow("OKBtn") << "OKBtn" << dlg << QRect(62, 262, 80, 32) << QStringLiteral("はい")
                         << 16;
  QTest::newRow("CancelBtn") << "CancelBtn" << dlg << QRect(318, 262, 80, 32)
                             << QStringLiteral("いいえ") << 16;
}

void VerCheckDlgTest::controls() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  QFETCH(int, pixel_size);
  TVerCheckDlg dlg;
  // The search goes down through the panels too, so the parent has to be checked separately to
  // catch a control placed in the wrong one.
  QWidget* control = dlg.findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  QCOMPARE(control->parentWidget()->objectName(), parent);
  QCOMPARE(control->pos(), geometry.topLeft());
  // Labels may grow with their text, never shrink below their laid-out size.
  QVERIFY(control->width() >= geometry.width() && control->height() >= geometry.height());
  if (!qobject_cast<QLabel*>(control)) QCOMPARE(control->size(), geometry.size());
  QCOMPARE(control->font().pixelSize(), pixel_size);
  QCOMPARE(QFontInfo(control->font()).family(), QStringLiteral("IPAPGothic"));
  // Picture labels carry a pixmap and no caption, so Image1 and Image2 skip the text checks.
  if (auto* label = qobject_cast<QLabel*>(control); label && label->pixmap().isNull()) {
    QCOMPARE(label->text(), text);
    // A label narrower than its text would be cut off on screen.
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
  }
  if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
}

void VerCheckDlgTest::colours() {
  TVerCheckDlg dlg;
  QCOMPARE(Find<QLabel>(dlg, "Label3")->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  for (const char* name : {"Label1", "Label2", "Label4", "Label5", "Lb_ver"}) {
    QVERIFY2(Find<QLabel>(dlg, name)->palette().color(QPalette::WindowText) != QColor(0, 0, 128),
             name);
  }
  for (const char* name : {"Panel1", "Panel2", "Panel3"}) {
    auto* panel = Find<QFrame>(dlg, name);
    // A child widget paints its Window colour only when this flag is set, so the white palette
    // entry below would not be enough by itself.
    QVERIFY2(panel->autoFillBackground(), name);
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(panel->frameShape(), QFrame::Box);
  }
  QCOMPARE(dlg.backgroundRole(), QPalette::Button);
  // As drawn: the dialog's button-face background must not reach into the panels or turn the
  // question's navy into the button text colour.
  for (const char* name : {"Panel1", "Panel2", "Panel3"}) {
    // The point (3, 3) is clear of the panels' child controls, which start at x = 8 or further
    // right, so the bare panel background is sampled.
    QCOMPARE(verup::gui::testing::DrawnColour(*Find<QFrame>(dlg, name), QPoint(3, 3)),
             QColor(Qt::white));
  }
  auto* question = Find<QLabel>(dlg, "Label3");
  // Smoothed glyph edges blend with the background, so only a minimum number of pure navy pixels
  // is asked for, not an exact count.
  QVERIFY(verup::gui::testing::DrawnPixelsOf(*question, QColor(0, 0, 128)) > 20);
  QCOMPARE(verup::gui::testing::DrawnPixelsOf(*question, QColor(Qt::black)), 0);
}

void VerCheckDlgTest::pictures() {
  TVerCheckDlg dlg;
  const QColor yellow(255, 255, 0);
  const QImage arrow = Find<QLabel>(dlg, "Image1")->pixmap().toImage();
  QCOMPARE(arrow.size(), QSize(46, 31));
  QCOMPARE(arrow.pixelColor(20, 15), yellow);  // the shaft
  QCOMPARE(arrow.pixelColor(38, 15), yellow);  // the head, pointing right
  // Alpha is read from the raw pixel, since the colour of a fully transparent pixel says nothing.
  QCOMPARE(qAlpha(arrow.pixel(44, 2)), 0);     // transparent beside the tip
  const QImage bubble = Find<QLabel>(dlg, "Image2")->pixmap().toImage();
  QCOMPARE(bubble.size(), QSize(32, 32));
  QCOMPARE(bubble.pixelColor(7, 12), yellow);
  QVERIFY(bubble.pixelColor(16, 15) != yellow);  // the letter i
}

// The focus chain is a ring through the window's widgets, including those that Tab skips. Each
// loop steps over these until it meets one whose policy has the TabFocus bit, so the test proves
// that Tab goes from OKBtn to CancelBtn and straight back.
void VerCheckDlgTest::tabOrder() {
  TVerCheckDlg dlg;
  auto* ok = Find<QWidget>(dlg, "OKBtn");
  auto* cancel = Find<QWidget>(dlg, "CancelBtn");
  QWidget* next = ok->nextInFocusChain();
  while (!(next->focusPolicy() & Qt::TabFocus))
    next = next->nextInFocusChain();
  QCOMPARE(next, cancel);
  next = cancel->nextInFocusChain();
  while (!(next->focusPolicy() & Qt::TabFocus))
    next = next->nextInFocusChain();
  QCOMPARE(next, ok);  // the panels hold nothing that takes the focus
}

namespace {
enum class Action { ClickYes, ClickNo, Escape, Enter, Space, CloseBox };
}  // namespace
// Lets the enum travel through a test data column. It has to stand at global scope, outside the
// unnamed namespace, and before the first use in answers_data.
Q_DECLARE_METATYPE(Action)

void VerCheckDlgTest::answers_data() {
  QTest::addColumn<Action>("action");
  QTest::addColumn<int>("result");
  QTest::newRow("はい") << Action::ClickYes << 1;
  QTest::newRow("いいえ") << Action::ClickNo << 2;
  QTest::newRow("Esc") << Action::Escape << 2;
  // With no focus moved beforehand, Enter and Space land on いいえ, so an unthinking key press
  // declines the transfer.
  QTest::newRow("Enter at once") << Action::Enter << 2;
  QTest::newRow("Space at once") << Action::Space << 2;
  QTest::newRow("title bar close") << Action::CloseBox << 2;
}

void VerCheckDlgTest::answers() {
  QFETCH(Action, action);
  QFETCH(int, result);
  TVerCheckDlg dlg;
  QString focus_when_shown;
  OnNextModal([&](QWidget* modal) {
    // Recorded before the action, because the action closes the dialog. With no focus at all the
    // name stays empty and the comparison after ShowModal fails, while the keys go to the dialog
    // itself and not to a null pointer.
    focus_when_shown = modal->focusWidget() ? modal->focusWidget()->objectName() : QString();
    QWidget* focused = modal->focusWidget() ? modal->focusWidget() : modal;
    switch (action) {
      case Action::ClickYes:
        Find<QPushButton>(*modal, "OKBtn")->click();
        break;
      case Action::ClickNo:
        Find<QPushButton>(*modal, "CancelBtn")->click();
        break;
      case Action::Escape:
        QTest::keyClick(focused, Qt::Key_Escape);
        break;
      case Action::Enter:
        QTest::keyClick(focused, Qt::Key_Return);
        break;
      case Action::Space:
        QTest::keyClick(focused, Qt::Key_Space);
        break;
      case Action::CloseBox:
        modal->close();
        break;
    }
  });
  // The handler must already be registered here; it refers to this function's locals, which live
  // on until ShowModal has returned.
  QCOMPARE(dlg.ShowModal(), result);
  QCOMPARE(focus_when_shown, QStringLiteral("CancelBtn"));
  QVERIFY(dlg.isHidden());
}

// The same dialog object is shown twice, because a hidden window keeps its last focus widget.
// After the first round that is OKBtn, so the second round returns 2 only if the dialog puts the
// focus back on CancelBtn when shown.
void VerCheckDlgTest::focusIsOnNoEachTimeShown() {
  TVerCheckDlg dlg;
  OnNextModal([](QWidget* modal) {
    Find<QPushButton>(*modal, "OKBtn")->setFocus();  // the user moves to はい and confirms
    QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
  });
  QCOMPARE(dlg.ShowModal(), 1);
  QString focus_second_time;
  OnNextModal([&](QWidget* modal) {
    focus_second_time = modal->focusWidget() ? modal->focusWidget()->objectName() : QString();
    QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
  });
  QCOMPARE(dlg.ShowModal(), 2);
  QCOMPARE(focus_second_time, QStringLiteral("CancelBtn"));
}

void VerCheckDlgTest::opensCentred() {
  TVerCheckDlg dlg;
  // Moves the dialog to the corner first, so that the centred position can only come from showing
  // it.
  dlg.move(0, 0);
  QRect seen;
  OnNextModal([&seen](QWidget* modal) {
    // Taken while the window is up and including its frame; the expected position is computed from
    // this same size, so the frame's width and height do not matter.
    seen = modal->frameGeometry();
    Find<QPushButton>(*modal, "CancelBtn")->click();
  });
  dlg.ShowModal();
  QCOMPARE(seen.topLeft(),
           verup::gui::CentredPosition(QGuiApplication::primaryScreen()->geometry(), seen.size()));
}

void VerCheckDlgTest::labelsShowTheVersionsSet() {
  TVerCheckDlg dlg;
  auto* ver = Find<QLabel>(dlg, "Lb_ver");
  auto* upver = Find<QLabel>(dlg, "Lb_upver");
  // The second pair checks that a later version replaces the earlier one in the same dialog.
  for (const auto& [adapter, image] : {std::pair{"1.02", "1.10"}, {"2.00", "2.01"}}) {
    dlg.SetVer(adapter);
    dlg.SetUpver(image);
    QCOMPARE(ver->text(), QString::fromLatin1(adapter));
    QCOMPARE(upver->text(), QString::fromLatin1(image));
    for (QLabel* label : {ver, upver}) {
      // The whole version is seen, inside its white panel.
      QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
      // The labels start at x = 16 in panels 100 wide, so a version text may take up to 84 pixels
      // before its label leaves the panel.
      QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
    }
  }
}

// Supplies main with the application object that widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(VerCheckDlgTest)
#include "ver_check_dlg_test.moc"
