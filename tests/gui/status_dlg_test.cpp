// The progress dialog: layout, the gauge, the cancel question and what Esc and a close request do.
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "core/status_states.h"
#include "gui/gauge.h"
#include "gui/status.h"
#include "gui/window_placement.h"
#include "gui_test_support.h"

using verup::gui::TGauge;
using verup::gui::TStatusDlg;
using verup::gui::testing::Find;

namespace {
// Expected text of Lb_msg while the question is posed. The tests compare it with both the label
// and Msg_str, to tell the question from the message it replaced.
const QString kQuestion = QStringLiteral("バージョンアップを中止します。よろしいですか？");

// Reads what the user sees, which is not the same as dlg.Msg_str: while the question is up, the
// label holds the question and Msg_str the message to return to.
QString Msg(const TStatusDlg& dlg) {
  return Find<QLabel>(dlg, "Lb_msg")->text();
}
// isHidden() reads the control's own flag, so the answer holds even when the dialog itself is not
// on screen, as in controls() and after はい. isVisible() would be false for every control there.
bool Shown(const TStatusDlg& dlg, const char* name) {
  return !Find<QWidget>(dlg, name)->isHidden();
}
}  // namespace

// Each test builds its own dialog or gauge, so no state passes between them and their order does
// not matter. Qt Test runs a slot once per row of the slot with the same name plus _data.
class StatusDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void window();
  void controls_data();
  void controls();
  void gaugeKeepsItsRange_data();
  void gaugeKeepsItsRange();
  void gaugeDrawing();
  void showCentresAndKeepsOnTop();
  void cancelThenNoRestoresTheMessage();
  void yesEndsTheSessionAndHides();
  void escape_data();
  void escape();
  void closeRequestInRestartStatePosesTheQuestion();
  void closeRequestDuringTheQuestionKeepsTheSavedMessage();
};

void StatusDlgTest::window() {
  TStatusDlg dlg;
  QCOMPARE(dlg.objectName(), QStringLiteral("StatusDlg"));
  QCOMPARE(dlg.windowTitle(), QStringLiteral("バージョンアップ中"));
  QCOMPARE(dlg.size(), QSize(362, 132));
  // Equal minimum and maximum sizes mean the user cannot resize the dialog.
  QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
  QVERIFY(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!dlg.isModal());
  QVERIFY(dlg.parentWidget() == nullptr);  // stays usable while the main window is disabled
  QVERIFY(dlg.isHidden());
  QCOMPARE(dlg.font().pixelSize(), 12);
  // QFontInfo gives the face really matched, not the one asked for, so this line needs that font
  // on the test machine.
  QCOMPARE(QFontInfo(dlg.font()).family(), QStringLiteral("IPAPGothic"));
}

// Geometry is in dialog coordinates, and the rows describe a dialog just built and never shown.
// The text column counts only for labels, buttons and the gauge.
void StatusDlgTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("shown");
  QTest::addColumn<int>("pixel_size");
  QTest::newRow("Bevel1") << "Bevel1" << QRect(6, 13, 350, 77) << QString() << true << 12;
  QTest::newRow("Lb_msg") << "Lb_msg" << QRect(16, 26, 329, 23)
                          << QStringLiteral("機器のプログラムを消去中です。") << true << 15;
  QTest::newRow("Gauge1") << "Gauge1" << QRect(44, 58, 280, 24) << QStringLiteral("0%") << true
                          << 19;
  // Takes the same band as Gauge1, from y 58 to 82, so it starts hidden while the gauge is shown.
  QTest::newRow("Lb_msg_2") << "Lb_msg_2" << QRect(16, 58, 329, 24)
                            << QStringLiteral("しばらくお待ち下さい。") << false << 15;
  QTest::newRow("CancelBtn") << "CancelBtn" << QRect(144, 97, 76, 25) << QStringLiteral("中止")
                             << true << 12;
  QTest::newRow("Bt_yes") << "Bt_yes" << QRect(40, 97, 76, 25) << QStringLiteral("はい") << false
                          << 12;
  QTest::newRow("Bt_no") << "Bt_no" << QRect(247, 97, 76, 25) << QStringLiteral("いいえ") << false
                         << 12;
}

void StatusDlgTest::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  QFETCH(bool, shown);
  QFETCH(int, pixel_size);
  TStatusDlg dlg;
  QWidget* control = dlg.findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  // findChild() also searches deeper levels. A direct child is required here because geometry() is
  // relative to the parent.
  QCOMPARE(control->parentWidget(), &dlg);
  QCOMPARE(control->geometry(), geometry);
  QCOMPARE(!control->isHidden(), shown);
  QVERIFY(control->isEnabled());
  QCOMPARE(control->font().pixelSize(), pixel_size);
  if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
  if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
  if (auto* gauge = qobject_cast<TGauge*>(control)) {
    QCOMPARE(gauge->Text(), text);
    QVERIFY(QFontInfo(gauge->font()).fixedPitch());  // Terminal's stand-in is a monospace face
  }
}

// Both ends belong to the range: 0 and 100 pass unchanged, while 140 is cut to 100 and -5 raised
// to 0.
void StatusDlgTest::gaugeKeepsItsRange_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("shown");
  QTest::newRow("five erase marks") << 140 << 100;
  QTest::newRow("below zero") << -5 << 0;
  QTest::newRow("within") << 42 << 42;
  QTest::newRow("zero") << 0 << 0;
  QTest::newRow("full") << 100 << 100;
}

void StatusDlgTest::gaugeKeepsItsRange() {
  QFETCH(int, value);
  QFETCH(int, shown);
  TStatusDlg dlg;
  auto* gauge = Find<TGauge>(dlg, "Gauge1");
  // A new gauge already stands at 0, so without this step the rows expecting 0 would pass even if
  // SetGaugeProgress() did nothing.
  gauge->SetProgress(57);  // a value other than both answers
  dlg.SetGaugeProgress(value);
  QCOMPARE(gauge->Progress(), shown);
  QCOMPARE(gauge->Text(), QStringLiteral("%1%").arg(shown));
}

void StatusDlgTest::gaugeDrawing() {
  TGauge gauge;
  gauge.resize(280, 24);
  const QColor navy(0, 0, 128);
  // Draws the gauge afresh on each call, so it reflects the latest SetProgress(). grab() renders a
  // widget that was never shown. The samples at x = 3 and x = 276 lie three pixels in from either
  // end; at 42% of 280 the fill ends near 118, between them.
  const auto pixel = [&gauge](int x) { return gauge.grab().toImage().pixelColor(x, 3); };
  gauge.SetProgress(0);
  QCOMPARE(pixel(3), QColor(Qt::white));
  gauge.SetProgress(42);
  QCOMPARE(pixel(3), navy);                               // filled from the left
  QCOMPARE(pixel(gauge.width() - 4), QColor(Qt::white));  // empty to the right
  gauge.SetProgress(100);
  QCOMPARE(pixel(gauge.width() - 4), navy);
  QCOMPARE(gauge.font().pixelSize(), 19);
}

void StatusDlgTest::showCentresAndKeepsOnTop() {
  TStatusDlg dlg;
  // Starts away from the centre, so that the position checked below must come from Show().
  dlg.move(0, 0);
  dlg.Show();
  // The frame's size is part of the expected position, and the window system may settle it only
  // once the window is up.
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QCOMPARE(dlg.frameGeometry().topLeft(),
           verup::gui::CentredPosition(screen, dlg.frameGeometry().size()));
  dlg.Hide();
  QVERIFY(dlg.isHidden());
}

// Follows the message round: 中止 moves it from the label to Msg_str and puts the question in its
// place, いいえ brings it back and swaps the buttons again.
void StatusDlgTest::cancelThenNoRestoresTheMessage() {
  TStatusDlg dlg;
  verup::status::TransferState(dlg);
  dlg.Show();
  const QString before = Msg(dlg);
  QCOMPARE(before, QStringLiteral("ファームウェアファイルを転送中です。"));
  Find<QPushButton>(dlg, "CancelBtn")->click();
  QCOMPARE(Msg(dlg), kQuestion);
  QCOMPARE(dlg.Msg_str, before);
  QVERIFY(!Shown(dlg, "CancelBtn"));
  QVERIFY(Shown(dlg, "Bt_yes"));
  QVERIFY(Shown(dlg, "Bt_no"));
  dlg.SetGaugeProgress(60);  // the session goes on under the question
  Find<QPushButton>(dlg, "Bt_no")->click();
  QCOMPARE(Msg(dlg), before);
  QVERIFY(Shown(dlg, "CancelBtn"));
  QVERIFY(!Shown(dlg, "Bt_yes"));
  QVERIFY(!Shown(dlg, "Bt_no"));
  // Progress set under the question reaches the gauge and is not undone by いいえ.
  QCOMPARE(Find<TGauge>(dlg, "Gauge1")->Progress(), 60);
  QVERIFY(dlg.isVisible());
}

// The callback runs inside the click on はい, before the dialog hides, which is why it can record
// isVisible() itself. 中止 alone must not call it.
void StatusDlgTest::yesEndsTheSessionAndHides() {
  TStatusDlg dlg;
  int terminations = 0;
  bool visible_while_terminating = false;
  dlg.SetOnTerminate([&] {
    ++terminations;
    visible_while_terminating = dlg.isVisible();
  });
  dlg.Show();
  Find<QPushButton>(dlg, "CancelBtn")->click();
  QCOMPARE(terminations, 0);
  Find<QPushButton>(dlg, "Bt_yes")->click();
  QCOMPARE(terminations, 1);
  QVERIFY(visible_while_terminating);  // the session ends before the dialog goes
  QVERIFY(dlg.isHidden());
  // The buttons are back in their first arrangement although the dialog is hidden, so a later
  // Show() does not start with はい and いいえ.
  QVERIFY(Shown(dlg, "CancelBtn"));
  QVERIFY(!Shown(dlg, "Bt_yes"));
  QVERIFY(!Shown(dlg, "Bt_no"));
  QCOMPARE(Msg(dlg), kQuestion);  // until a later state sets the message
}

namespace {
enum class CancelState { Available, Disabled, QuestionPosed };
}  // namespace
// The macro specialises a Qt template and must stand at global scope, so the unnamed namespace is
// closed first. The test table needs it to hold the enum in a column.
Q_DECLARE_METATYPE(CancelState)

void StatusDlgTest::escape_data() {
  QTest::addColumn<CancelState>("state");
  QTest::addColumn<bool>("poses_question");
  QTest::newRow("中止 shown and enabled") << CancelState::Available << true;
  QTest::newRow("中止 disabled (restart state)") << CancelState::Disabled << false;
  QTest::newRow("中止 hidden (question already posed)") << CancelState::QuestionPosed << false;
}

// Esc acts as 中止 only while that button can be pressed. The two rows that pose no new question
// expect different things, so state tells them apart below.
void StatusDlgTest::escape() {
  QFETCH(CancelState, state);
  QFETCH(bool, poses_question);
  TStatusDlg dlg;
  dlg.SetMsg("消去中のメッセージ");
  dlg.Show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  if (state == CancelState::Disabled) dlg.SetCancelEnabled(false);
  if (state == CancelState::QuestionPosed) Find<QPushButton>(dlg, "CancelBtn")->click();
  // In the QuestionPosed row this is already the message put aside by the click. Finding it
  // unchanged after Esc shows that the question was not saved over it.
  const QString saved = dlg.Msg_str;
  QTest::keyClick(&dlg, Qt::Key_Escape);
  // Holds for all three rows: Esc does not hide the dialog.
  QVERIFY(dlg.isVisible());
  if (poses_question) {
    QCOMPARE(Msg(dlg), kQuestion);
    QCOMPARE(dlg.Msg_str, QStringLiteral("消去中のメッセージ"));
    QVERIFY(Shown(dlg, "Bt_yes"));
  } else if (state == CancelState::Disabled) {
    QCOMPARE(Msg(dlg), QStringLiteral("消去中のメッセージ"));
    QVERIFY(!Shown(dlg, "Bt_yes"));
    QVERIFY(Shown(dlg, "CancelBtn"));
  } else {
    QCOMPARE(Msg(dlg), kQuestion);
    QCOMPARE(dlg.Msg_str, saved);
  }
}

// Unlike Esc, a close request poses the question even with 中止 disabled, so the user can still end
// the session during a restart.
void StatusDlgTest::closeRequestInRestartStatePosesTheQuestion() {
  TStatusDlg dlg;
  verup::status::RestartState(dlg);  // shows the dialog with 中止 disabled
  QVERIFY(dlg.isVisible());
  QVERIFY(!Find<QPushButton>(dlg, "CancelBtn")->isEnabled());
  QCOMPARE(dlg.windowTitle(), QStringLiteral("再起動中"));
  // close() returns false when the dialog refuses the close event; the request only poses the
  // question.
  QVERIFY(!dlg.close());
  QVERIFY(dlg.isVisible());
  QCOMPARE(Msg(dlg), kQuestion);
  QCOMPARE(dlg.Msg_str, QStringLiteral("再起動中です。"));
  QVERIFY(Shown(dlg, "Bt_yes"));
  QVERIFY(Shown(dlg, "Bt_no"));
  QVERIFY(!Shown(dlg, "CancelBtn"));
  Find<QPushButton>(dlg, "Bt_no")->click();
  QCOMPARE(Msg(dlg), QStringLiteral("再起動中です。"));
  QVERIFY(!Find<QPushButton>(dlg, "CancelBtn")->isEnabled());  // still the restart state
}

// The label already shows the question when the close request comes. Saving the label again would
// put the question in Msg_str, and いいえ would then bring back the question instead of 転送中.
void StatusDlgTest::closeRequestDuringTheQuestionKeepsTheSavedMessage() {
  TStatusDlg dlg;
  dlg.SetMsg("転送中");
  dlg.Show();
  Find<QPushButton>(dlg, "CancelBtn")->click();
  QVERIFY(!dlg.close());
  QCOMPARE(dlg.Msg_str, QStringLiteral("転送中"));
  Find<QPushButton>(dlg, "Bt_no")->click();
  QCOMPARE(Msg(dlg), QStringLiteral("転送中"));
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(StatusDlgTest)
#include "status_dlg_test.moc"
