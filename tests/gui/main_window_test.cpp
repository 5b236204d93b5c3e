// The main window on its own: layout, texts, fonts, tab order, the Close command, message boxes.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QWindow>
#include <QtTest>

#include "core/Verup.h"
#include "gui/details_box.h"
#include "gui/file_filter.h"
#include "gui/fonts.h"
#include "gui/label.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui_test_support.h"

using verup::MsgAnswer;
using verup::MsgButtons;
using verup::MsgIcon;
using verup::SettingsBoxAnswer;
using verup::gui::DetailsBox;
using verup::gui::MainWindow;
using verup::gui::TLabel;
using verup::gui::testing::Find;
using verup::gui::testing::OnNextModal;

// Builds a MainWindow with no update session behind it and checks it through its public methods
// and its named child widgets. Tests that open a box register a handler with OnNextModal before
// the blocking call; the handler copies what the box shows into locals and answers it, and the
// comparisons run once the call has returned. Tests that depend on focus or on-screen state first
// wait for the window to be exposed or active, because the window system answers later. The
// environment variables and the folder used for saved files are shared by the whole process, so
// the tests that use them clean up after themselves.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void window();
  // Qt Test runs the private slots in declaration order. A slot whose name ends in _data is not a
  // test itself: it fills the table for the slot of the same name, which then runs once per row.
  void controls_data();
  void controls();
  void fonts_data();
  void fonts();
  void dropDownLists();
  void portListShowsAllNineEntries();
  void tabOrder();
  void tabKeysWalkTheTabOrder();
  void keysPressTheButtons();
  void portDeviceForTheBoxes();
  void pictures();
  void noticePanelIsDrawnWhite();
  void closeRequestsAreRefused();
  void terminateLetsTheWindowClose();
  void bringToFront();
  void fileFilter_data();
  void fileFilter();
  void messageBox_data();
  void messageBox();
  void applicationError();
  void settingsBoxShowsTheKeptSettings();
  void settingsBoxSavesOnlyWhenAsked();
  void settingsBoxOffersToWriteBack();
  void noCopyQuestionDefaultsToNo();
  void detailsBoxShowsItsDetails();
};

void MainWindowTest::window() {
  MainWindow w;
  QCOMPARE(w.objectName(), QStringLiteral("Main_Form"));
  QCOMPARE(w.windowTitle(), QStringLiteral("バージョンアップユーティリティ"));
  QCOMPARE(w.size(), QSize(418, 457));
  // Minimum and maximum equal to the size itself make the window impossible to resize. The fixed
  // positions in controls_data() rely on this.
  QCOMPARE(w.minimumSize(), QSize(418, 457));
  QCOMPARE(w.maximumSize(), QSize(418, 457));
  const Qt::WindowFlags flags = w.windowFlags();
  QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
  QCOMPARE(w.backgroundRole(), QPalette::Button);
  QVERIFY(w.parentWidget() == nullptr);
}

// Positions are relative to the parent named in the row, not to the window. Ed_filename at (117,
// 18) in Panel1, itself at (8, 120), therefore lies at (125, 138) in the window.
void MainWindowTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");
  const QString main = QStringLiteral("Main_Form");
  const QString panel1 = QStringLiteral("Panel1");
  const QString panel2 = QStringLiteral("Panel2");
  // The text column counts only for text labels, buttons, line edits and the memo. For panels,
  // combo boxes and pictures it is left empty, and controls() does not look at it.
  const struct {
    const char* name;
    QString parent;
    QRect geometry;
    QString text;
  } rows[] = {
      {"Image2", main, {6, 8, 152, 31}, {}},
      {"Label10", main, {344, 23, 64, 16}, QStringLiteral("Ver 3.00")},
      {"Label5", main, {8, 47, 402, 33}, QStringLiteral("ISDN ターミナルアダプタ")},
      {"Label13", main, {8, 79, 402, 33}, QStringLiteral("バージョンアップ ユーティリティ")},
      {"Panel1", main, {8, 120, 401, 145}, {}},
      {"Label3", panel1, {24, 24, 65, 15}, QStringLiteral("ファイル名")},
      {"Ed_filename", panel1, {117, 18, 201, 23}, QString()},
      {"Bt_ref", panel1, {336, 18, 49, 25}, QStringLiteral("参照")},
      {"Label4", panel1, {24, 68, 68, 15}, QStringLiteral("接続ポート")},
      {"CBox_com", panel1, {117, 62, 145, 23}, {}},
      {"Label1", panel1, {24, 108, 65, 15}, QStringLiteral("ボーレート")},
      {"CBox_bps", panel1, {117, 102, 145, 23}, {}},
      {"Panel2", main, {8, 280, 401, 113}, {}},
      {"Label2",
       panel2,
       {16, 8, 340, 13},
       QStringLiteral("本機にプログラムを転送する場合は，接続ポートと、接続方式、")},
      {"Label6",
       panel2,
       {16, 28, 356, 13},
       QStringLiteral("ファームウェアファイルを選択し、実行ボタンをクリックしてください。")},
      {"Image3", panel2, {24, 52, 32, 32}, {}},
      {"Label7",
       panel2,
       {72, 52, 311, 13},
       QStringLiteral("バージョンアップ中は、他のプログラムを起動していますと")},
      {"Label8",
       panel2,
       {72, 70, 306, 13},
       QStringLiteral("バージョンアップを失敗することがあります。他のプログラ")},
      {"Label9", panel2, {72, 88, 196, 13}, QStringLiteral("ムを終了させてからご利用ください。")},
      {"Bt_jikkou", main, {40, 408, 150, 41}, QStringLiteral("実行")},
      {"Bt_end", main, {224, 408, 150, 41}, QStringLiteral("終了")},
      {"Memo2", main, {448, 8, 265, 305}, QString()},
      {"Label11", main, {456, 344, 30, 15}, QStringLiteral("send")},
      {"Edit2", main, {504, 336, 121, 23}, QStringLiteral("0")},
      {"Label12", main, {456, 384, 39, 15}, QStringLiteral("recive")},
      {"Edit1", main, {504, 376, 121, 23}, QStringLiteral("0")},
  };
  // The control's name also serves as the row name, so a failure report says which control is
  // wrong.
  for (const auto& row : rows) {
    QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.parent << row.geometry
                            << row.text;
  }
}

void MainWindowTest::controls() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  MainWindow w;
  // findChild() searches through the panels too, so finding the control says nothing about where
  // it sits. The parent is compared separately, which also gives the position below its meaning.
  QWidget* control = w.findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  QCOMPARE(control->parentWidget()->objectName(), parent);
  QCOMPARE(control->pos(), geometry.topLeft());
  // expandedTo() takes the larger value in each direction. Label10 is laid out as 64 by 16; if its
  // text needed 70 by 14 with the font in use, the expected size would be 70 by 16. Labels of
  // another sizing, and other controls, must match the table exactly.
  if (auto* label = qobject_cast<TLabel*>(control);
      label != nullptr && label->Sizing() == verup::gui::LabelSizing::AutoSize) {
    // An auto-sizing label keeps its laid-out size unless its text needs more.
    QCOMPARE(label->size(), geometry.size().expandedTo(label->TextSize()));
    QVERIFY(label->width() >= label->TextSize().width());
  } else {
    QCOMPARE(control->size(), geometry.size());
  }
  // A label that holds a picture is passed over here and matches no later branch, so the table's
  // empty text is not compared for it.
  if (auto* label = qobject_cast<QLabel*>(control); label && label->pixmap().isNull()) {
    QCOMPARE(label->text(), text);
  } else if (auto* button = qobject_cast<QPushButton*>(control)) {
    QCOMPARE(button->text(), text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    QCOMPARE(edit->text(), text);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    QCOMPARE(memo->toPlainText(), text);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
  // The diagnostic controls lie wholly outside the visible client area, the others inside it.
  const QRect in_window(control->mapTo(&w, QPoint(0, 0)), control->size());
  // The prefix "Edit" picks out Edit1 and Edit2 but not Ed_filename, whose fourth character
  // differs from it in neither case nor length but whose third is an underscore.
  const bool diagnostic = name == QLatin1String("Memo2") ||
                          name.startsWith(QLatin1String("Edit")) ||
                          name == QLatin1String("Label11") || name == QLatin1String("Label12");
  // 418 is the window's width, so a control starting there or further right cannot be seen. The
  // comparison works in both directions: Label12 at x 456 has to be diagnostic, and Bt_end at x
  // 224 must not be.
  QCOMPARE(in_window.left() >= 418, diagnostic);
  // Both edges count, so a label that grows with its text must still fit. Label10 starts at 344
  // and has 74 pixels before the window's right edge.
  if (!diagnostic) QVERIFY(w.rect().contains(in_window));
}

void MainWindowTest::fonts_data() {
  QTest::addColumn<QString>("name");
  // Sizes are in pixels, which do not change with the screen's resolution. QFont::pixelSize()
  // gives -1 for a font set in points, so such a font fails the comparison as well.
  QTest::addColumn<int>("pixel_size");
  QTest::addColumn<bool>("bold");
  QTest::newRow("window") << "Main_Form" << 15 << false;
  QTest::newRow("Label3") << "Label3" << 15 << false;
  QTest::newRow("Ed_filename") << "Ed_filename" << 15 << false;
  QTest::newRow("CBox_com") << "CBox_com" << 15 << false;
  QTest::newRow("Label10") << "Label10" << 16 << true;
  QTest::newRow("Label5") << "Label5" << 32 << false;
  QTest::newRow("Label13") << "Label13" << 32 << false;
  QTest::newRow("Label2") << "Label2" << 13 << false;
  QTest::newRow("Label9") << "Label9" << 13 << false;
  QTest::newRow("Bt_jikkou") << "Bt_jikkou" << 20 << false;
  QTest::newRow("Bt_end") << "Bt_end" << 20 << false;
  QTest::newRow("Bt_ref") << "Bt_ref" << 15 << false;
}

// font() holds only what was asked for, while QFontInfo tells which face the system really
// matched. Size and weight are therefore read from the first and the family from the second.
void MainWindowTest::fonts() {
  QFETCH(QString, name);
  QFETCH(int, pixel_size);
  QFETCH(bool, bold);
  MainWindow w;
  // findChild() looks at descendants only, so the row for the window itself has to be recognised
  // by name.
  QWidget* control = name == w.objectName() ? &w : w.findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  QCOMPARE(control->font().pixelSize(), pixel_size);
  QCOMPARE(control->font().bold(), bold);
  // The Japanese system fonts are stood in for by IPA P Gothic, not by a fallback face.
  QCOMPARE(QFontInfo(control->font()).family(), QStringLiteral("IPAPGothic"));
}

// Covers both directions between the widgets and the view's methods: what the methods set must
// appear in the widgets, and what is typed into a widget must come back from the methods.
void MainWindowTest::dropDownLists() {
  MainWindow w;
  auto* com = Find<QComboBox>(w, "CBox_com");
  auto* bps = Find<QComboBox>(w, "CBox_bps");
  QStringList ports;
  for (int i = 0; i < com->count(); ++i)
    ports << com->itemText(i);
  QCOMPARE(ports,
           QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}));
  QCOMPARE(bps->count(), 2);
  QCOMPARE(bps->itemText(0), QStringLiteral("38400"));
  QCOMPARE(bps->itemText(1), QStringLiteral("115200"));
  QVERIFY(!com->isEditable());
  QVERIFY(!bps->isEditable());

  // The view's selections go both ways.
  w.SelectCom(4);
  // SelectCom() counts from zero, so index 4 is the fifth entry, COM5. SelectBps(0) is likewise
  // the first entry, 38400.
  QCOMPARE(w.ComText(), std::string("COM5"));
  w.SelectBps(0);
  QCOMPARE(w.BpsIndex(), 0);
  w.SetFilenameText("KX0001.BIN");
  QCOMPARE(Find<QLineEdit>(w, "Ed_filename")->text(), QStringLiteral("KX0001.BIN"));
  // The text is changed behind the view's back, in the widget itself. FilenameText() must return
  // the new text and not the name passed to SetFilenameText() just before.
  Find<QLineEdit>(w, "Ed_filename")->setText(QStringLiteral("typed"));
  QCOMPARE(w.FilenameText(), std::string("typed"));
}

// Compares the rows' rectangles with the popup's visible area, so a list that needed scrolling to
// reach COM9 would fail even though its entries are complete.
void MainWindowTest::portListShowsAllNineEntries() {
  MainWindow w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  auto* com = Find<QComboBox>(w, "CBox_com");
  QCOMPARE(com->maxVisibleItems(), 9);
  com->showPopup();
  QAbstractItemView* view = com->view();
  // The popup need not be on screen as soon as showPopup() returns, so its visibility is polled
  // before any geometry is read.
  QTRY_VERIFY(view->isVisible());
  const QRect viewport = view->viewport()->rect();
  for (int row = 0; row < com->count(); ++row) {
    // visualRect() is in viewport coordinates, like the rectangle it is compared with. A row
    // scrolled away has its top above the viewport or its bottom below it.
    const QRect item = view->visualRect(com->model()->index(row, 0));
    QVERIFY2(item.top() >= viewport.top() && item.bottom() <= viewport.bottom(),
             qPrintable(QStringLiteral("row %1 not visible").arg(row)));
  }
  com->hidePopup();
}

void MainWindowTest::tabOrder() {
  MainWindow w;
  QStringList order;
  QWidget* start = Find<QWidget>(w, "Ed_filename");
  QWidget* current = start;
  // The focus chain is a ring, so the walk ends when it is back at Ed_filename. The limit of 50
  // recorded names stops a chain that keeps yielding tab stops without returning to the start.
  do {
    // The chain also holds labels, panels and other widgets that Tab passes over, so only those
    // whose policy includes TabFocus are recorded.
    if (current->focusPolicy() & Qt::TabFocus) order << current->objectName();
    current = current->nextInFocusChain();
  } while (current != start && order.size() < 50);
  // The visible controls as they are read; the diagnostic controls outside the window are none.
  QCOMPARE(order,
           QStringList({"Ed_filename", "Bt_ref", "CBox_com", "CBox_bps", "Bt_jikkou", "Bt_end"}));
}

// Real key presses, as a keyboard user moves: every stop is a control the user sees, in the
// order of reading, and Shift+Tab goes back the same way.
void MainWindowTest::tabKeysWalkTheTabOrder() {
  MainWindow w;
  w.show();
  w.activateWindow();
  // QApplication::focusWidget() is null while no window of the application is active, and the key
  // presses below are sent to whatever it returns.
  QVERIFY(QTest::qWaitForWindowActive(&w));
  Find<QWidget>(w, "Ed_filename")->setFocus(Qt::OtherFocusReason);
  // Ed_filename holds the focus at the start, so it comes last: the sixth Tab has to wrap round to
  // it.
  const QStringList forward = {"Bt_ref",    "CBox_com", "CBox_bps",
                               "Bt_jikkou", "Bt_end",   "Ed_filename"};
  QStringList seen;
  QStringList unseen_stops;
  for (int i = 0; i < forward.size(); ++i) {
    // The key goes to the current focus widget, so each press continues from where the one before
    // it ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    seen << focus->objectName();
    // A widget's own rectangle starts at (0, 0), so it is mapped to the window first. Being
    // visible is not enough in Qt's sense: a control placed beyond the window's right edge still
    // reports isVisible().
    const QRect on_window(focus->mapTo(&w, QPoint(0, 0)), focus->size());
    if (!focus->isVisible() || !w.rect().contains(on_window)) unseen_stops << focus->objectName();
  }
  QCOMPARE(seen, forward);
  QCOMPARE(unseen_stops, QStringList());
  seen.clear();
  for (int i = 0; i < forward.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    seen << QApplication::focusWidget()->objectName();
  }
  // Forward ended on Ed_filename, so the first step back must reach Bt_end. Reversing the list and
  // skipping its first element gives Bt_end, Bt_jikkou, CBox_bps, CBox_com, Bt_ref; Ed_filename is
  // then added as the last stop.
  QStringList backward(forward.rbegin() + 1, forward.rend());
  backward << "Ed_filename";
  QCOMPARE(seen, backward);
}

// Enter that no control takes is 実行; keys press the buttons without a mark in their captions;
// nothing is pressed while the window is disabled.
void MainWindowTest::keysPressTheButtons() {
  MainWindow w;
  w.show();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  QMap<QString, int> clicks;
  for (const char* name : {"Bt_ref", "Bt_jikkou", "Bt_end"}) {
    auto* button = Find<QPushButton>(w, name);
    // The name is captured by value because the loop variable changes; the map is captured by
    // reference so that the test sees the counts. An entry comes into being only on a click, so an
    // empty map means that no button was pressed.
    connect(button, &QPushButton::clicked, &w, [&clicks, name] { ++clicks[name]; });
  }
  // Where the focus is, which keys are sent there, and the one button that must be pressed as a
  // result.
  struct Case {
    const char* focus;
    QKeyCombination keys;
    const char* pressed;
  };
  // The focus decides what Enter does: in CBox_com it reaches Bt_jikkou, while on Bt_end it
  // presses Bt_end itself. Ctrl+O, F5 and Ctrl+Q are sent from controls other than the buttons
  // they press.
  for (const Case& c :
       {Case{"Ed_filename", Qt::Key_Return, "Bt_jikkou"},
        Case{"CBox_bps", Qt::Key_Enter, "Bt_jikkou"}, Case{"CBox_com", Qt::Key_Return, "Bt_jikkou"},
        Case{"Bt_end", Qt::Key_Return, "Bt_end"},  // the focused button's own
        Case{"CBox_com", Qt::CTRL | Qt::Key_O, "Bt_ref"},
        Case{"Ed_filename", QKeyCombination(Qt::Key_F5), "Bt_jikkou"},
        Case{"CBox_bps", Qt::CTRL | Qt::Key_Q, "Bt_end"}}) {
    clicks.clear();
    Find<QWidget>(w, c.focus)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), c.keys.key(), c.keys.keyboardModifiers());
    // Comparing the whole map checks two things at once: the expected button was clicked exactly
    // once, and neither of the others was clicked. A key handled twice would show up as a count of
    // 2.
    QCOMPARE(clicks, (QMap<QString, int>{{QString::fromLatin1(c.pressed), 1}}));
  }
  QCOMPARE(Find<QPushButton>(w, "Bt_ref")->text(), QStringLiteral("参照"));
  QCOMPARE(Find<QPushButton>(w, "Bt_jikkou")->text(), QStringLiteral("実行"));
  QCOMPARE(Find<QPushButton>(w, "Bt_end")->text(), QStringLiteral("終了"));
  QVERIFY(Find<QPushButton>(w, "Bt_jikkou")->toolTip().contains(QStringLiteral("F5")));
  clicks.clear();
  w.setEnabled(false);
  for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Return), QKeyCombination(Qt::Key_F5),
                                     Qt::CTRL | Qt::Key_Q, Qt::CTRL | Qt::Key_O}) {
    // Sent to the window itself, since its children are disabled along with it.
    QTest::keyClick(&w, keys.key(), keys.keyboardModifiers());
  }
  QCOMPARE(clicks, (QMap<QString, int>{}));
}

// The device the chosen port opens, for the details of a box about a silent line.
void MainWindowTest::portDeviceForTheBoxes() {
  MainWindow w;
  // Set after the window is built, so the mapping has to be looked up when the port is selected or
  // asked for, not when the window is made. COM1 is unset to make it fall back to /dev/ttyS0
  // whatever the environment of the test run says.
  qputenv("VERUP_COM2", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  qunsetenv("VERUP_COM1");
  w.SelectCom(0);
  QCOMPARE(w.PortDevice(), std::string("/dev/ttyS0"));
  w.SelectCom(1);
  QCOMPARE(w.PortDevice(), std::string("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"));
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  qunsetenv("VERUP_COM2");
}

void MainWindowTest::pictures() {
  MainWindow w;
  // The first element is spelled out as std::pair because the list's element type is deduced from
  // it; the braces after it then convert to that type.
  for (const auto& [name, size] :
       {std::pair{"Image2", QSize(152, 31)}, {"Image3", QSize(32, 32)}}) {
    auto* picture = Find<QLabel>(w, name);
    QVERIFY(picture != nullptr);
    const QImage image = picture->pixmap().toImage();
    QCOMPARE(image.size(), size);
    // Drawn transparent: some pixels show the background, some the picture.
    int opaque = 0;
    // Only an alpha of exactly 0 counts as transparent. Partly transparent pixels are counted with
    // the picture.
    int transparent = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x)
        (qAlpha(image.pixel(x, y)) == 0 ? transparent : opaque)++;
    }
    // Image3 has 32 x 32 = 1024 pixels and Image2 has 4712; at least 51 of each kind must be
    // found, so a few stray pixels do not pass for a picture or for a background.
    QVERIFY2(opaque > 50 && transparent > 50, name);
  }
}

void MainWindowTest::noticePanelIsDrawnWhite() {
  MainWindow main;
  auto* panel = Find<QFrame>(main, "Panel2");
  // Inside the frame, clear of the text and the picture; the window around it stays grey.
  QCOMPARE(verup::gui::testing::DrawnColour(*panel, QPoint(3, 3)), QColor(Qt::white));
  // The panel is 401 wide, so this point is at x 397, to the right of the notice text: Label7
  // starts at 72, is 311 wide and ends before 383.
  QCOMPARE(verup::gui::testing::DrawnColour(*panel, QPoint(panel->width() - 4, 50)),
           QColor(Qt::white));
  // This point lies left of both panels, which start at x 8, and in the gap between them: Panel1
  // ends at y 265 and Panel2 begins at 280.
  QVERIFY(verup::gui::testing::DrawnColour(main, QPoint(3, 270)) != QColor(Qt::white));
}

void MainWindowTest::closeRequestsAreRefused() {
  MainWindow w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // QWidget::close() returns false when the close event was ignored.
  QVERIFY(!w.close());  // the title bar's close box or Alt+F4
  QVERIFY(w.isVisible());
  // The same request arriving through the native window. windowHandle() has something to return
  // only once the window has been shown, hence the wait above.
  w.windowHandle()->close();  // the window system's close request
  QVERIFY(w.isVisible());
  // Refusing must leave no trace: a close attempt does not count as a request to terminate.
  QVERIFY(!w.TerminateRequested());
}

void MainWindowTest::terminateLetsTheWindowClose() {
  MainWindow w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.Terminate();
  verup::gui::testing::ClearQuitRequest();
  QVERIFY(w.TerminateRequested());
  // The same call that closeRequestsAreRefused() expects to fail. Terminate() is what makes the
  // difference.
  QVERIFY(w.close());
  QVERIFY(!w.isVisible());
}

void MainWindowTest::bringToFront() {
  MainWindow w;
  // The request must neither fail on a window that has not been shown nor show it early.
  w.BringToFront();  // a request during start-up, before the window is shown
  QVERIFY(!w.isVisible());
  w.show();
  QWidget other;
  other.show();
  other.activateWindow();
  // Waiting until the other window is really active gives the last check its meaning; otherwise
  // the main window might simply never have lost its place. Activation comes from the window
  // system, so both checks poll.
  QTRY_COMPARE(QApplication::activeWindow(), &other);
  w.BringToFront();
  QTRY_COMPARE(QApplication::activeWindow(), &w);
}

// The input alternates description and pattern, separated by bars. The output puts the pattern in
// brackets after its description, joins entries with two semicolons, and turns semicolons between
// patterns into spaces. A description without a pattern gets *.
void MainWindowTest::fileFilter_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("expected");
  QTest::newRow("image files") << QStringLiteral("ﾌｧｰﾑｳｪｱﾌｧｲﾙ(KX*.*)|KX*.???")
                               << QStringLiteral(
                                      "ﾌｧｰﾑｳｪｱﾌｧｲﾙ(KX*.*) (KX*.???"
                                      ")");
  QTest::newRow("two entries") << "Text|*.txt|All|*.*"
                               << "Text (*.txt);;All (*.*)";
  QTest::newRow("several patterns") << "Images|*.bmp;*.png"
                                    << "Images (*.bmp *.png)";
  QTest::newRow("no pattern") << "Anything"
                              << "Anything (*)";
}

void MainWindowTest::fileFilter() {
  QFETCH(QString, filter);
  QFETCH(QString, expected);
  QCOMPARE(verup::gui::QtFileFilter(filter), expected);
}

namespace {
// The ways in which messageBox() dismisses the box.
enum class Answer { ClickOk, ClickCancel, Escape, CloseBox };
}  // namespace
// Lets the enums serve as column types for addColumn() and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(MsgButtons)
Q_DECLARE_METATYPE(MsgIcon)
Q_DECLARE_METATYPE(MsgAnswer)

void MainWindowTest::messageBox_data() {
  QTest::addColumn<MsgButtons>("buttons");
  QTest::addColumn<MsgIcon>("icon");
  QTest::addColumn<Answer>("how");
  QTest::addColumn<MsgAnswer>("expected");
  QTest::newRow("OK of OK/Cancel")
      << MsgButtons::OkCancel << MsgIcon::Information << Answer::ClickOk << MsgAnswer::Ok;
  QTest::newRow("Cancel") << MsgButtons::OkCancel << MsgIcon::Information << Answer::ClickCancel
                          << MsgAnswer::Cancel;
  QTest::newRow("Esc is Cancel") << MsgButtons::OkCancel << MsgIcon::Error << Answer::Escape
                                 << MsgAnswer::Cancel;
  QTest::newRow("close box is Cancel")
      << MsgButtons::OkCancel << MsgIcon::Error << Answer::CloseBox << MsgAnswer::Cancel;
  QTest::newRow("OK alone") << MsgButtons::Ok << MsgIcon::Error << Answer::ClickOk << MsgAnswer::Ok;
}

void MainWindowTest::messageBox() {
  QFETCH(MsgButtons, buttons);
  QFETCH(MsgIcon, icon);
  QFETCH(Answer, how);
  QFETCH(MsgAnswer, expected);
  MainWindow w;
  w.setEnabled(false);  // as during a session: the box must still be usable
  QString seen_text;
  QString seen_caption;
  QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
  int seen_buttons = 0;
  bool seen_enabled = false;
  // Registered first because MessageBox() does not return until the box is answered. The handler
  // runs inside that call, so the locals it captures by reference are still alive.
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    // Values are copied out and compared later: a failing QCOMPARE in here would only leave the
    // lambda, and the box would stay unanswered.
    seen_text = box->text();
    seen_caption = box->windowTitle();
    seen_icon = box->icon();
    seen_buttons = static_cast<int>(box->buttons().size());
    seen_enabled = box->isEnabled();
    switch (how) {
      case Answer::ClickOk:
        box->button(QMessageBox::Ok)->click();
        break;
      case Answer::ClickCancel:
        box->button(QMessageBox::Cancel)->click();
        break;
      case Answer::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
      case Answer::CloseBox:
        box->close();
        break;
    }
  });
  const MsgAnswer answer =
      w.MessageBox("一行目\r\n二行目\r\n\r\n<b>四行目</b>", "エラー", icon, buttons);
  QCOMPARE(answer, expected);
  // Each CR LF pair becomes a single LF, so the empty third line survives as two LFs in a row. The
  // angle brackets arrive unchanged as ordinary characters.
  QCOMPARE(seen_text, QStringLiteral("一行目\n二行目\n\n<b>四行目</b>"));
  QCOMPARE(seen_caption, QStringLiteral("エラー"));
  QCOMPARE(seen_icon, icon == MsgIcon::Error ? QMessageBox::Critical : QMessageBox::Information);
  QCOMPARE(seen_buttons, buttons == MsgButtons::Ok ? 1 : 2);
  QVERIFY(seen_enabled);
}

void MainWindowTest::applicationError() {
  MainWindow w;
  QString seen_text;
  QString seen_caption;
  QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
  // Only the length of this list is used after the box has closed; the button pointers in it are
  // not followed.
  QList<QAbstractButton*> seen_buttons;
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    seen_text = box->text();
    seen_caption = box->windowTitle();
    seen_icon = box->icon();
    seen_buttons = box->buttons();
    box->button(QMessageBox::Ok)->click();
  });
  w.ShowApplicationError("ファイルを開けません: /x/KX1.BIN");
  QCOMPARE(seen_text, QStringLiteral("ファイルを開けません: /x/KX1.BIN"));
  QCOMPARE(seen_caption, QStringLiteral("ISDN TA バージョンアップ ユーティリティ"));
  QCOMPARE(seen_icon, QMessageBox::Critical);
  QCOMPARE(seen_buttons.size(), 1);
}

namespace {
// In the details box the first list appears as settings the adapter refused, the second as
// settings it did not answer, and the string after them as the commands to type. The path is where
// the copy is kept.
const verup::KeptSettings kKept{
    {"ATS0=2"}, {"AT&W"}, "ATE1X4Q1V0\r\nATS0=2\r\n", {}, "/state/verup/settings-1.txt", ""};
const char* const kRestoreFailed =
    "本機のバージョンアップは完了しましたが、\r\n"
    "バージョンアップ前の設定値に戻すのに失敗しました。\r\n"
    "\r\n"
    "設定値を確認し、必要であれば再度設定して下さい。";

// A folder of its own for files a test saves, removed afterwards.
struct TempFolder {
  // The process id keeps test runs going on side by side apart. Leftovers of an earlier process
  // with the same id are removed before the folder is made. Two objects alive at once in one
  // process would share the folder.
  TempFolder() {
    path = QDir::temp().filePath(
        QStringLiteral("verup-save-%1").arg(QCoreApplication::applicationPid()));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
  }
  ~TempFolder() { QDir(path).removeRecursively(); }
  // Hidden files are listed too, so a temporary file left beside the saved one would be noticed.
  QStringList Files() const { return QDir(path).entryList(QDir::Files | QDir::Hidden); }
  QString path;
};
}  // namespace

void MainWindowTest::settingsBoxShowsTheKeptSettings() {
  MainWindow w;
  w.setEnabled(false);
  QString seen_text, seen_caption, seen_details;
  // This and the flags below start with values opposite to the expected ones, so the test fails if
  // the handler never ran.
  MsgIcon seen_icon = MsgIcon::Information;
  bool has_save = false;
  bool has_restore = false;
  bool esc_left_it_open = false;
  bool details_unwrapped = false;
  bool details_fixed = false;
  QString details_face;
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<DetailsBox*>(modal);
    if (box == nullptr) return;
    seen_text = box->text();
    seen_caption = box->windowTitle();
    seen_icon = box->Icon();
    seen_details = box->detailedText();
    has_save = Find<QPushButton>(*box, "Bt_save") != nullptr;
    if (auto* details = Find<QPlainTextEdit>(*box, "Details")) {
      details_unwrapped = details->lineWrapMode() == QPlainTextEdit::NoWrap;
      details_face = QFontInfo(details->font()).family();
      details_fixed = QFontInfo(details->font()).fixedPitch();
    }
    has_restore = Find<QPushButton>(*box, "Bt_restore") != nullptr;
    // Esc, pressed out of habit after a long wait, leaves the box up.
    QTest::keyClick(box, Qt::Key_Escape);
    // Recorded before OK is clicked, since that click closes the box whatever Esc did.
    esc_left_it_open = box->isVisible();
    Find<QPushButton>(*box, "Bt_ok")->click();
  });
  const SettingsBoxAnswer answer =
      w.MessageBoxWithSettings(kRestoreFailed, "エラー", MsgIcon::Error, kKept);
  QCOMPARE(answer, SettingsBoxAnswer::kClose);
  QVERIFY(has_restore);
  QVERIFY(esc_left_it_open);
  QVERIFY(seen_details.startsWith(QStringLiteral("設定値の控え: /state/verup/settings-1.txt\n")));
  // The message is passed with CR LF line ends, so the expected text goes through the same
  // MessageText() conversion.
  QCOMPARE(seen_text, verup::gui::MessageText(kRestoreFailed));
  QCOMPARE(seen_caption, QStringLiteral("エラー"));
  QCOMPARE(seen_icon, MsgIcon::Error);
  QVERIFY(has_save);
  QVERIFY(seen_details.contains(QStringLiteral("TAが受け付けなかった設定:\n  ATS0=2")));
  QVERIFY(seen_details.contains(QStringLiteral("TAから応答がなかった設定:\n  AT&W")));
  // The kept commands are one string with CR LF between them; the details show one command per
  // line, each indented by two spaces.
  QVERIFY(seen_details.contains(QStringLiteral("ATE1X4Q1V0\n  ATS0=2")));
  // The commands as they must be typed: whole lines, in a fixed-width face that is not one of
  // the Japanese faces (those draw the backslash as a yen sign).
  QVERIFY(details_unwrapped);
  QVERIFY(details_fixed);
  QVERIFY2(verup::gui::TerminalStandIns().contains(details_face), qPrintable(details_face));
}

void MainWindowTest::settingsBoxSavesOnlyWhenAsked() {
  TempFolder folder;
  const QString file = folder.path + QStringLiteral("/kept.txt");
  MainWindow w;
  // OK alone writes nothing.
  OnNextModal([](QWidget* modal) {
    if (auto* box = qobject_cast<DetailsBox*>(modal)) Find<QPushButton>(*box, "Bt_ok")->click();
  });
  w.MessageBoxWithSettings(kRestoreFailed, "エラー", MsgIcon::Error, kKept);
  QVERIFY(folder.Files().isEmpty());

  // 設定を保存..., a file name, and the box is still up until OK.
  bool box_up_after_save = false;
  bool dialog_seen = false;
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<DetailsBox*>(modal);
    if (box == nullptr) return;
    // The second handler is registered before Bt_save is clicked, because the click does not come
    // back until the file dialog has been dealt with. From here on the next modal widget is that
    // dialog, no longer the details box.
    OnNextModal([&, box](QWidget* dialog_widget) {
      auto* dialog = qobject_cast<QFileDialog*>(dialog_widget);
      if (dialog == nullptr || dialog->objectName() != QStringLiteral("SaveDialog1")) return;
      dialog_seen = true;
      dialog->selectFile(file);
      // The timer cannot fire until this handler has returned, and by then accept() has been
      // called. Only then is it recorded whether the box is still up, and OK ends it. With the box
      // as context, the call is dropped if the box is already gone.
      QTimer::singleShot(0, box, [&, box] {
        box_up_after_save = box->isVisible();
        Find<QPushButton>(*box, "Bt_ok")->click();
      });
      // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
      // QFileDialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();  // as the dialog's Save button does
    });
    Find<QPushButton>(*box, "Bt_save")->click();
  });
  w.MessageBoxWithSettings(kRestoreFailed, "エラー", MsgIcon::Error, kKept);
  QVERIFY(dialog_seen);
  QVERIFY(box_up_after_save);
  QFile saved(file);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  // The CR LF ends of the kept commands are written as plain LF.
  QCOMPARE(saved.readAll(), QByteArray("ATE1X4Q1V0\nATS0=2\n"));
  // The mask keeps only the group and other bits, and none of them may be set: the file is for its
  // owner alone. The owner's own bits are not checked.
  QCOMPARE(saved.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                  QFileDevice::WriteGroup | QFileDevice::WriteOther),
           QFileDevice::Permissions());
  // Exactly one file may result, hidden ones included.
  QCOMPARE(folder.Files(), QStringList{QStringLiteral("kept.txt")});
}

// The failure box's buttons: 設定を書き戻す asks for the write-back where the adapter can take
// it; OK is the default, so that Enter, pressed out of habit, closes the box and starts nothing;
// with the adapter in its loader there is no write-back to offer, and the box says to run the
// update again first.
void MainWindowTest::settingsBoxOffersToWriteBack() {
  MainWindow w;
  struct Case {
    const char* name;
    bool restorable;
    bool click_restore;  // else Enter
    SettingsBoxAnswer answer;
  };
  for (const Case& c : {Case{"restore_clicked", true, true, SettingsBoxAnswer::kRestore},
                        Case{"enter_after_a_write_back", true, false, SettingsBoxAnswer::kClose},
                        Case{"enter_in_the_loader", false, false, SettingsBoxAnswer::kClose}}) {
    // A copy, since kKept is shared by several tests and only restorable differs between the
    // cases.
    verup::KeptSettings kept = kKept;
    kept.restorable = c.restorable;
    bool has_restore = false;
    bool ok_is_default = false;
    QString informative;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<DetailsBox*>(modal);
      if (box == nullptr) return;
      has_restore = Find<QPushButton>(*box, "Bt_restore") != nullptr;
      ok_is_default = box->DefaultButton() == Find<QPushButton>(*box, "Bt_ok");
      informative = box->informativeText();
      if (c.click_restore) {
        Find<QPushButton>(*box, "Bt_restore")->click();
      } else {
        // Enter goes to the box rather than to a button, so the result shows which button the box
        // itself treats as default.
        QTest::keyClick(box, Qt::Key_Return);
      }
    });
    QCOMPARE(w.MessageBoxWithSettings(kRestoreFailed, "エラー", MsgIcon::Error, kept), c.answer);
    // The loop has no data rows, so the case's name is passed as the failure message.
    QVERIFY2(has_restore == c.restorable, c.name);
    QVERIFY2(ok_is_default, c.name);
    // The path of the copy must be in the box's informative text, where it can be read without
    // opening the details.
    QVERIFY2(informative.startsWith(QStringLiteral(
                 "設定値の控えはこのファイルに保存してあります:\n/state/verup/settings-1.txt\n")),
             c.name);
    QVERIFY2(
        informative.endsWith(verup::gui::MessageText(
            c.restorable ? verup::text::kWriteBackOffered : verup::text::kRunUpdateAgainFirst)),
        c.name);
  }
}

// The question when no copy could be kept: いいえ is the default, and Esc says no.
void MainWindowTest::noCopyQuestionDefaultsToNo() {
  MainWindow w;
  struct Case {
    Qt::Key key;
    const char* button;
    bool go_on;
  };
  // The button string serves only as a flag: when it is set, Yes is clicked and the key is not
  // used, which is why that case carries Key_unknown.
  for (const Case& c : {Case{Qt::Key_Return, nullptr, false}, Case{Qt::Key_Escape, nullptr, false},
                        Case{Qt::Key_unknown, "yes", true}}) {
    QString seen_text;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) return;
      seen_text = box->text();
      if (c.button != nullptr) {
        box->button(QMessageBox::Yes)->click();
      } else {
        QTest::keyClick(box, c.key);
      }
    });
    QCOMPARE(w.GoOnWithoutSettingsCopy("控えを保存せずに続けますか？"), c.go_on);
    QCOMPARE(seen_text, QStringLiteral("控えを保存せずに続けますか？"));
  }
}

void MainWindowTest::detailsBoxShowsItsDetails() {
  MainWindow w;
  w.setEnabled(false);
  const char* const no_restart =
      "本器の再起動が確認できません\r\n"
      "一度切ってから再度電源を入れて立ち上げ直してください。";
  QString seen_text, seen_caption, seen_details;
  MsgIcon seen_icon = MsgIcon::Information;
  int buttons = 0;
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<DetailsBox*>(modal);
    if (box == nullptr) return;
    seen_text = box->text();
    seen_caption = box->windowTitle();
    seen_icon = box->Icon();
    seen_details = box->detailedText();
    buttons = static_cast<int>(box->findChildren<QPushButton*>().size());
    // Here Esc does close the box, unlike the one with settings. MessageBoxWithDetails() returns
    // only after that, so reaching the comparisons is itself part of the check.
    QTest::keyClick(box, Qt::Key_Escape);
  });
  w.MessageBoxWithDetails(no_restart, "エラー", MsgIcon::Error,
                          "本器の再起動を待つ間に、別のプログラムがポートを使い始めました: "
                          "minicom (PID 4321)",
                          "");
  QCOMPARE(seen_text, verup::gui::MessageText(no_restart));
  QCOMPARE(seen_caption, QStringLiteral("エラー"));
  QCOMPARE(seen_icon, MsgIcon::Error);
  QCOMPARE(seen_details, QStringLiteral("本器の再起動を待つ間に、別のプログラムがポートを使い始めま"
                                        "した: minicom (PID 4321)"));
  QCOMPARE(buttons, 2);  // OK, and the details button
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
