// The whole program on a counting port: start-up question, main window, 参照, 実行, 終了, the
// error box for an escaped error, and はい of the progress dialog ending the session.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "core/Verup.h"
#include "gui/verup_program.h"
#include "gui/window_placement.h"
#include "gui_test_support.h"

using verup::gui::VerupProgram;
using verup::gui::testing::CountingPort;
using verup::gui::testing::Find;
using verup::gui::testing::OnNextModal;

namespace {

// Filled while the box is open, because the assertions run after it has gone. The defaults stand
// for a box that was never seen: empty text, no icon and 0 buttons fail the comparisons.
struct SeenBox {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool lines_whole = false;  // the text's label is as wide as its longest line
};

// Measures each line of the text in the label's own font; a label narrower than the widest one
// must have wrapped it. Lines of 300 and 420 pixels need a label of at least 420. The label is
// found by Qt's internal object name, and false is returned when it is missing.
bool LinesWhole(const QMessageBox& box) {
  const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (label == nullptr) return false;
  int widest = 0;
  for (const QString& line : box.text().split(QLatin1Char('\n')))
    widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
  return label->width() >= widest;
}

// Answers the next message box with `button` (or Esc / its close box) and records it.
void AnswerNextBox(SeenBox& seen, const QString& how) {
  // `how` is captured by value since the box appears after AnswerNextBox has returned. `seen` is a
  // reference, so the caller's object must outlive the box.
  OnNextModal([&seen, how](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    // Recorded before any answer, since the answer closes the box and its label must be measured
    // while laid out.
    seen = {box->text(), box->windowTitle(), box->icon(), static_cast<int>(box->buttons().size()),
            LinesWhole(*box)};
    // `how` must match one of these strings exactly, and the named button must exist in the box,
    // as button() returns null for one that was not added.
    if (how == QLatin1String("OK")) box->button(QMessageBox::Ok)->click();
    if (how == QLatin1String("Cancel")) box->button(QMessageBox::Cancel)->click();
    if (how == QLatin1String("Esc")) QTest::keyClick(box, Qt::Key_Escape);
    if (how == QLatin1String("close")) box->close();
  });
}

// Starts the program and confirms the start-up question.
bool StartConfirmed(VerupProgram& program, const std::string& argument = "") {
  SeenBox seen;
  // Armed before Start, which raises the question. `seen` is local here, so the box has to be
  // answered before Start returns.
  AnswerNextBox(seen, QStringLiteral("OK"));
  return program.Start(argument);
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void startupQuestionDeclined_data();
  void startupQuestionDeclined();
  void startupConfirmed();
  void firstFocusIsJikkouWithAnImage();
  void firstArgumentShowsTheFileNamePart_data();
  void firstArgumentShowsTheFileNamePart();
  void endButtonEndsTheProgram();
  void closeBoxDoesNotEndTheProgram();
  void refCancelledChangesNothing();
  void refChoosesAFileAndRemembersItsFolder();
  void jikkouWithoutAFileSaysSo();
  void escapedErrorShowsTheApplicationErrorBox();
  void yesOfTheProgressDialogEndsTheSession();
  void dialogsAreNotChildrenOfTheMainWindow();
  void applicationSettings();
};

// Each row is passed to AnswerNextBox as `how`; a spelling it does not compare with would leave
// the question open.
void ProgramTest::startupQuestionDeclined_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Cancel") << "Cancel";
  QTest::newRow("Esc") << "Esc";
  QTest::newRow("close box") << "close";
}

void ProgramTest::startupQuestionDeclined() {
  QFETCH(QString, how);
  CountingPort port;
  VerupProgram program(port);
  SeenBox seen;
  AnswerNextBox(seen, how);
  // An image is named, yet declining must still win: Run has to return 0 by itself, as nothing
  // here asks it to quit.
  QCOMPARE(program.Run("/fw/KX0001.BIN"), 0);
  // The slots share one application object, so a quit left from declining could end a later event
  // loop early, such as the exec() in endButtonEndsTheProgram.
  verup::gui::testing::ClearQuitRequest();
  QCOMPARE(seen.caption, QStringLiteral("ご確認下さい"));
  QCOMPARE(seen.text,
           QStringLiteral("バージョンアップを開始しますと本機TAに接続されている機器は使用できなくな"
                          "ります。\n接続されている機器の使用状況を確認の上バージョンアップを開始し"
                          "て下さい。\n\nバージョンアップを開始しますか？"));
  QCOMPARE(seen.icon, QMessageBox::Information);
  QCOMPARE(seen.buttons, 2);
  QVERIFY(seen.lines_whole);  // the box keeps the text's own line breaks and adds none
  QVERIFY(program.Main().TerminateRequested());
  QVERIFY(!program.Main().isVisible());
  // isVisible() is also false for a window shown and then hidden. The native handle is created at
  // the first show, so a null one rules that out.
  QVERIFY(program.Main().windowHandle() == nullptr);  // never shown at all
  QCOMPARE(port.open_count, 0);
}

void ProgramTest::startupConfirmed() {
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program));
  auto& main = program.Main();
  // Focus and frame geometry are read after the window is exposed; before that the window system
  // may not have placed or framed it.
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  QCOMPARE(main.focusWidget(), Find<QWidget>(main, "Bt_ref"));
  QCOMPARE(Find<QComboBox>(main, "CBox_com")->currentText(), QStringLiteral("COM1"));
  QCOMPARE(Find<QComboBox>(main, "CBox_bps")->currentText(), QStringLiteral("115200"));
  QCOMPARE(Find<QLineEdit>(main, "Ed_filename")->text(), QString());
  QVERIFY(program.Form().Bpg_filename.empty());
  QCOMPARE(main.windowTitle(), QStringLiteral("バージョンアップユーティリティ"));
  // The frame size, title bar included, is used on both sides, so the check holds for whatever
  // decoration the platform adds.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QCOMPARE(main.frameGeometry().topLeft(),
           verup::gui::CentredPosition(screen, main.frameGeometry().size()));
  QVERIFY(!program.Main().TerminateRequested());
  QCOMPARE(port.open_count, 0);
}

// With an image named on the command line the next step is 実行: the focus is there, and Enter
// starts the update.
void ProgramTest::firstFocusIsJikkouWithAnImage() {
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program, "/fw/KX0001.BIN"));
  auto& main = program.Main();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  QCOMPARE(main.focusWidget(), Find<QWidget>(main, "Bt_jikkou"));
  // The test relies on this path naming no existing file: the missing-file box then proves that
  // Enter reached the button, without a real update starting.
  SeenBox missing;
  AnswerNextBox(missing, QStringLiteral("OK"));
  QTest::keyClick(main.focusWidget(), Qt::Key_Return);
  QCOMPARE(missing.text, QStringLiteral("指定されたファイルが見つかりません。"));
}

void ProgramTest::firstArgumentShowsTheFileNamePart_data() {
  QTest::addColumn<QString>("argument");
  QTest::addColumn<QString>("shown");
  QTest::newRow("full path") << "/home/user/firmware/KX0001.BIN"
                             << "KX0001.BIN";
  // A backslash has to count as a separator on every platform, even where the system treats it as
  // an ordinary character in a file name.
  QTest::newRow("drive and backslashes") << "C:\\firmware\\KX0002.BIN"
                                         << "KX0002.BIN";
  QTest::newRow("bare name") << "KX0003.BIN"
                             << "KX0003.BIN";
}

void ProgramTest::firstArgumentShowsTheFileNamePart() {
  QFETCH(QString, argument);
  QFETCH(QString, shown);
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program, argument.toStdString()));
  QCOMPARE(Find<QLineEdit>(program.Main(), "Ed_filename")->text(), shown);
  // The edit field shows the last part, but the form must keep the whole argument, or the image
  // could not be opened from another folder.
  QCOMPARE(QString::fromStdString(program.Form().Bpg_filename), argument);
}

void ProgramTest::endButtonEndsTheProgram() {
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program));
  // Queued so that the click happens inside exec(). Clicked beforehand, the button would ask a
  // loop that is not yet running to quit.
  QTimer::singleShot(0, &program.Main(),
                     [&program] { Find<QPushButton>(program.Main(), "Bt_end")->click(); });
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(program.Main().TerminateRequested());
  QCOMPARE(port.open_count, 0);
}

void ProgramTest::closeBoxDoesNotEndTheProgram() {
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program));
  QVERIFY(QTest::qWaitForWindowExposed(&program.Main()));
  // close() returns false when the window ignores the close event, which is how the refusal shows.
  QVERIFY(!program.Main().close());
  QVERIFY(program.Main().isVisible());
  QVERIFY(!program.Main().TerminateRequested());
}

void ProgramTest::refCancelledChangesNothing() {
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program, "/fw/KX0001.BIN"));
  QStringList filters;
  QString shown_filter;
  // The handler runs inside the click on Bt_ref below. It looks for child widgets by the names Qt
  // gives them in its own file dialog, so a native dialog would not serve here.
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return;
    filters = dialog->nameFilters();
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
      shown_filter = types->currentText();
    dialog->reject();
  });
  Find<QPushButton>(program.Main(), "Bt_ref")->click();
  // The literal is split before its closing bracket because two question marks followed by `)`
  // form a trigraph, which may be read as `]`. The dialog holds the full filter, while the combo
  // box drops the last bracketed pattern, hence the shorter text compared next.
  QCOMPARE(filters, QStringList{QStringLiteral("ﾌｧｰﾑｳｪｱﾌｧｲﾙ(KX*.*) (KX*.???"
                                               ")")});
  QCOMPARE(shown_filter, QStringLiteral("ﾌｧｰﾑｳｪｱﾌｧｲﾙ(KX*.*)"));
  QCOMPARE(Find<QLineEdit>(program.Main(), "Ed_filename")->text(), QStringLiteral("KX0001.BIN"));
  QCOMPARE(program.Form().Bpg_filename, std::string("/fw/KX0001.BIN"));
}

void ProgramTest::refChoosesAFileAndRemembersItsFolder() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString image = folder.filePath(QStringLiteral("KX0001.BIN"));
  // The file is created so that the dialog has an existing one to accept. It can stay empty, since
  // the test goes no further than its path.
  QFile file(image);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();

  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program));
  OnNextModal([&image](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return;
    // The user types the path into the file name box and confirms.
    Find<QLineEdit>(*dialog, "fileNameEdit")->setText(image);
    // accept() is protected in QFileDialog but public in QDialog. The cast makes it callable, and
    // being virtual it still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open button does
  });
  Find<QPushButton>(program.Main(), "Bt_ref")->click();
  QCOMPARE(QString::fromStdString(program.Form().Bpg_filename), image);
  QCOMPARE(Find<QLineEdit>(program.Main(), "Ed_filename")->text(), QStringLiteral("KX0001.BIN"));

  // Both start empty, so the comparisons below fail if the second click brings up no file dialog.
  QString folder_second_time;
  QString name_second_time;
  OnNextModal([&folder_second_time, &name_second_time](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return;
    folder_second_time = dialog->directory().absolutePath();
    name_second_time = Find<QLineEdit>(*dialog, "fileNameEdit")->text();
    dialog->reject();
  });
  Find<QPushButton>(program.Main(), "Bt_ref")->click();
  QCOMPARE(folder_second_time, QDir(folder.path()).absolutePath());
  QCOMPARE(name_second_time, QStringLiteral("KX0001.BIN"));
  QCOMPARE(QString::fromStdString(program.Form().Bpg_filename), image);
}

void ProgramTest::jikkouWithoutAFileSaysSo() {
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program));
  SeenBox seen;
  AnswerNextBox(seen, QStringLiteral("OK"));
  Find<QPushButton>(program.Main(), "Bt_jikkou")->click();
  QCOMPARE(seen.text, QStringLiteral("ファイル名を選択して下さい。"));
  QCOMPARE(seen.caption, QStringLiteral("選択確認"));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(port.open_count, 0);
  // A refused start must leave the main window usable, so that a file can be chosen next.
  QVERIFY(program.Main().isEnabled());
}

void ProgramTest::escapedErrorShowsTheApplicationErrorBox() {
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program));
  // Set after the start-up has passed, so that the failure belongs to the OnRxChar call below. The
  // port's text must reach the box unchanged, and the error must be caught on the way, as nothing
  // here catches it.
  port.read_error = true;
  port.read_error_text = "読み取りに失敗しました";
  SeenBox seen;
  AnswerNextBox(seen, QStringLiteral("OK"));
  port.events.OnRxChar(5);  // the port reports bytes, then refuses to give them
  QCOMPARE(seen.text, QStringLiteral("読み取りに失敗しました"));
  QCOMPARE(seen.caption, QStringLiteral("ISDN TA バージョンアップ ユーティリティ"));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(seen.buttons, 1);
  QVERIFY(!program.Main().TerminateRequested());  // the program goes on
}

void ProgramTest::yesOfTheProgressDialogEndsTheSession() {
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program));
  // A session in its transfer phase: port open, main window disabled, dialog up.
  program.Form().Comm1Open();
  QCOMPARE(port.open_count, 1);
  program.Main().SetFormEnabled(false);
  program.Form().Comm_phase = 11;
  program.StatusDlg().Show();

  // Cancelling takes two steps: this button raises the question, and Bt_yes confirms it. The phase
  // is checked in between, to show that it stays at 11 until the answer.
  Find<QPushButton>(program.StatusDlg(), "CancelBtn")->click();
  QCOMPARE(program.Form().Comm_phase, 11);  // the question alone ends nothing
  Find<QPushButton>(program.StatusDlg(), "Bt_yes")->click();
  QCOMPARE(program.Form().Comm_phase, 0);
  QVERIFY(!port.open);
  // Exactly one close must match the one open above; a second would mean the session was ended
  // twice.
  QCOMPARE(port.close_count, 1);
  QVERIFY(program.Main().isEnabled());
  QVERIFY(program.StatusDlg().isHidden());
  QVERIFY(!program.Main().TerminateRequested());  // no message, the program keeps running
}

void ProgramTest::dialogsAreNotChildrenOfTheMainWindow() {
  CountingPort port;
  VerupProgram program(port);
  QVERIFY(StartConfirmed(program));
  // Qt hands a disabled state down to child widgets, dialogs included. Were the dialogs children
  // of the main window, the progress dialog could not be cancelled during a session.
  program.Main().SetFormEnabled(false);
  QVERIFY(program.StatusDlg().isEnabled());
  QVERIFY(program.VerCheckDlg().isEnabled());
  QVERIFY(program.StatusDlg().isWindow());
  QVERIFY(program.VerCheckDlg().isWindow());
}

void ProgramTest::applicationSettings() {
  // This changes application-wide state. QtTest runs slots in declaration order, and this one is
  // last, so the tests above are not affected by the call.
  verup::gui::ConfigureApplication();
  // No display name of its own, which the window system would append to every caption.
  QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  QVERIFY(QGuiApplication::applicationDisplayName() !=
          QStringLiteral("ISDN TA バージョンアップ ユーティリティ"));
  // With Qt's default, closing the last visible window could end the event loop. Here the end has
  // to come from the program itself.
  QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
  // Qt's own buttons speak the interface's language.
  QMessageBox box;
  // The button takes its text when it is added, so the translation must already be installed by
  // then.
  QCOMPARE(box.addButton(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
}

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
