/*
 * Builds the fixed-size main form and answers the session's calls by reading and writing its
 * widgets. The constructor creates the controls first, because the tab order and the shortcuts use
 * the pointers stored there. Ending hangs on one flag: Terminate sets it before leaving the event
 * loop, and closeEvent accepts a close only once it is set. UpdateCompleted stores the selected
 * port and SelectRememberedPort picks it again, while the file dialog is kept between calls.
 */
#include "gui/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStringList>
#include <QTextCursor>
#include <QtGlobal>
#include <iterator>

#include "core/Verup.h"
#include "gui/busy_line.h"
#include "gui/controls.h"
#include "gui/file_filter.h"
#include "gui/fonts.h"
#include "gui/message_box.h"
#include "gui/pictures.h"
#include "gui/port_device.h"
#include "gui/port_memory.h"

namespace verup::gui {
namespace {

QComboBox* MakeDropDownList(QWidget* parent, const QString& name, const QStringList& entries,
                            const QRect& geometry) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems(entries);
  // Makes room for as many rows as there are entries, so the opened list does not scroll.
  box->setMaxVisibleItems(static_cast<int>(entries.size()));
  box->setGeometry(geometry);
  return box;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& text,
                    const QRect& geometry) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setGeometry(geometry);
  return edit;
}

}  // namespace

// CustomizeWindowHint turns off the default title bar hints, so only the title and the system menu
// are requested, without minimise, maximise or close buttons.
MainWindow::MainWindow(PortLister ports)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint) {
  // Comes before the form's fonts are used: without the substitutions, Qt would pick its own
  // replacement for a missing Gothic face.
  InstallFontSubstitutions();
  setObjectName(QStringLiteral("Main_Form"));
  setWindowTitle(kMainCaption);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(PixelFont(kPGothic, 15));
  setBackgroundRole(QPalette::Button);  // the colour of button faces
  setAutoFillBackground(true);
  CreateControls(std::move(ports));
  SetTabOrder();
  AddShortcuts();
}

// The controls are created with this window or one of its panels as parent, and Qt deletes
// children with their parent.
MainWindow::~MainWindow() = default;

void MainWindow::CreateControls(PortLister ports) {
  Image2 = MakePicture(this, QStringLiteral("Image2"), LogoPicture(), QPoint(6, 8));
  Label10 = MakeLabel(this, QStringLiteral("Label10"), QStringLiteral("Ver 3.00"),
                      QRect(344, 23, 64, 16));
  Label10->setFont(PixelFont(kPGothic, 16, true));
  Label5 = MakeCentredLabel(this, QStringLiteral("Label5"),
                            QStringLiteral("ISDN ターミナルアダプタ"), QRect(8, 47, 402, 33));
  Label5->setFont(PixelFont(kUiGothic, 32));
  Label13 =
      MakeCentredLabel(this, QStringLiteral("Label13"),
                       QStringLiteral("バージョンアップ ユーティリティ"), QRect(8, 79, 402, 33));
  Label13->setFont(PixelFont(kUiGothic, 32));

  // Controls on a panel are placed relative to it: Ed_filename at (117, 18) on this panel at (8,
  // 120) appears at (125, 138) in the window.
  Panel1 = MakePanel(this, QStringLiteral("Panel1"), QRect(8, 120, 401, 145), PanelStyle::Raised);
  Label3 = MakeLabel(Panel1, QStringLiteral("Label3"), QStringLiteral("ファイル名"),
                     QRect(24, 24, 65, 15));
  Ed_filename = MakeEdit(Panel1, QStringLiteral("Ed_filename"), QString(), QRect(117, 18, 201, 23));
  Bt_ref =
      MakeButton(Panel1, QStringLiteral("Bt_ref"), QStringLiteral("参照"), QRect(336, 18, 49, 25));
  Label4 = MakeLabel(Panel1, QStringLiteral("Label4"), QStringLiteral("接続ポート"),
                     QRect(24, 68, 68, 15));
  CBox_com = new PortList(Panel1, std::move(ports));
  CBox_com->setObjectName(QStringLiteral("CBox_com"));
  CBox_com->setGeometry(117, 62, 145, 23);
  CBox_com->Refresh();
  Label1 = MakeLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("ボーレート"),
                     QRect(24, 108, 65, 15));
  // BpsIndex and SelectBps pass bare positions in this list, 0 for 38400 and 1 for 115200, so
  // reordering the entries changes what an index means to the session.
  CBox_bps = MakeDropDownList(Panel1, QStringLiteral("CBox_bps"),
                              {QStringLiteral("38400"), QStringLiteral("115200")},
                              QRect(117, 102, 145, 23));

  Panel2 = MakePanel(this, QStringLiteral("Panel2"), QRect(8, 280, 401, 113),
                     PanelStyle::WhiteSingleBorder);
  const QFont notice = PixelFont(kPGothic, 13);
  const struct {
    QLabel** label;
    const char* name;
    QString text;
    QRect geometry;
  } notice_lines[] = {
      {&Label2, "Label2",
       QStringLiteral("本機にプログラムを転送する場合は，接続ポートと、接続方式、"),
       QRect(16, 8, 340, 13)},
      {&Label6, "Label6",
       QStringLiteral("ファームウェアファイルを選択し、実行ボタンをクリックしてください。"),
       QRect(16, 28, 356, 13)},
      {&Label7, "Label7", QStringLiteral("バージョンアップ中は、他のプログラムを起動していますと"),
       QRect(72, 52, 311, 13)},
      {&Label8, "Label8", QStringLiteral("バージョンアップを失敗することがあります。他のプログラ"),
       QRect(72, 70, 306, 13)},
      {&Label9, "Label9", QStringLiteral("ムを終了させてからご利用ください。"),
       QRect(72, 88, 196, 13)},
  };
  // Each row carries the address of a label member, so one loop can create the label and store it
  // for later use.
  for (const auto& line : notice_lines) {
    *line.label = MakeLabel(Panel2, QString::fromLatin1(line.name), line.text, line.geometry);
    (*line.label)->setFont(notice);
  }
  Image3 = MakePicture(Panel2, QStringLiteral("Image3"), InformationMarkPicture(), QPoint(24, 52));

  const QFont big_button = PixelFont(kPGothic, 20);
  Bt_jikkou = MakeButton(this, QStringLiteral("Bt_jikkou"), QStringLiteral("実行"),
                         QRect(40, 408, 150, 41));
  Bt_jikkou->setFont(big_button);
  Bt_end =
      MakeButton(this, QStringLiteral("Bt_end"), QStringLiteral("終了"), QRect(224, 408, 150, 41));
  Bt_end->setFont(big_button);

  // Fills the gap exactly: Panel2 ends at y 393 (280 + 113), and this line's 15 pixels reach 408,
  // where the buttons begin.
  Lb_busy = MakeCentredLabel(this, QStringLiteral("Lb_busy"), QString(), QRect(8, 393, 402, 15));
  Lb_busy->setFont(PixelFont(kPGothic, 12));
  busy_ = new BusyLine(this, Lb_busy);

  // The diagnostic controls lie to the right of the client area: part of the window, never seen.
  Memo2 = new QPlainTextEdit(this);
  Memo2->setObjectName(QStringLiteral("Memo2"));
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo2->setGeometry(448, 8, 265, 305);
  // The log grows while the program runs; its oldest lines go so that memory stays bounded.
  Memo2->setUndoRedoEnabled(false);
  Memo2->setMaximumBlockCount(kLogLineLimit);
  // Tab moves on to the next control instead of typing a tab into the log.
  Memo2->setTabChangesFocus(true);
  Label11 =
      MakeLabel(this, QStringLiteral("Label11"), QStringLiteral("send"), QRect(456, 344, 30, 15));
  // Edit2 shows the sent length and Edit1, below it, the received count, so the numbering runs
  // against the order on the form.
  Edit2 = MakeEdit(this, QStringLiteral("Edit2"), QStringLiteral("0"), QRect(504, 336, 121, 23));
  Label12 =
      MakeLabel(this, QStringLiteral("Label12"), QStringLiteral("recive"), QRect(456, 384, 39, 15));
  Edit1 = MakeEdit(this, QStringLiteral("Edit1"), QStringLiteral("0"), QRect(504, 376, 121, 23));
}

void MainWindow::SetTabOrder() {
  // The diagnostic controls outside the visible area are no stops of Tab: the focus would vanish.
  for (QWidget* unseen :
       {static_cast<QWidget*>(Memo2), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2)}) {
    unseen->setFocusPolicy(Qt::NoFocus);
  }
  // Tab goes through the visible controls as they are read: row by row, left to right.
  QWidget* const chain[] = {Ed_filename, Bt_ref, CBox_com, CBox_bps, Bt_jikkou, Bt_end};
  // Each call links one pair, and the pairs must follow the chain from its start, as a later call
  // can otherwise undo an earlier link.
  for (size_t i = 1; i < std::size(chain); ++i)
    setTabOrder(chain[i - 1], chain[i]);
  // Outside a QDialog this flag does not make Enter press the button; keyPressEvent does that.
  Bt_jikkou->setDefault(true);
}

void MainWindow::AddShortcuts() {
  const struct {
    QPushButton* button;
    QKeySequence keys;
    QString tip;
  } shortcuts[] = {
      {Bt_ref, QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("ファイルを選択します (Ctrl+O)")},
      {Bt_jikkou, QKeySequence(Qt::Key_F5),
       QStringLiteral("バージョンアップを開始します (Enter、F5)")},
      {Bt_end, QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("終了します (Ctrl+Q)")},
  };
  for (const auto& shortcut : shortcuts) {
    auto* keys = new QShortcut(shortcut.keys, this);
    QPushButton* button = shortcut.button;
    // The lambda copies the button pointer because the table is gone when this function returns.
    // The button is also the connection's context, so the connection ends with it.
    connect(keys, &QShortcut::activated, button, [button] {
      // A button also counts as disabled while the whole form is, so the keys start nothing after
      // SetFormEnabled(false).
      if (button->isEnabled() && button->isVisible()) button->click();
    });
    button->setToolTip(shortcut.tip);
  }
}

std::string MainWindow::FilenameText() const {
  // Text passes to and from the session as UTF-8, and SetFilenameText converts it back the same
  // way.
  return Ed_filename->text().toStdString();
}

void MainWindow::SetFilenameText(const std::string& text) {
  Ed_filename->setText(QString::fromStdString(text));
}

std::string MainWindow::ComText() const {
  return CBox_com->Port();
}

std::string MainWindow::PortDevice() const {
  // Worked out from the current selection on each call, so there is no stored device name to keep
  // in step with the list.
  return DeviceOfPort(ComText());
}

void MainWindow::SelectCom(int index) {
  CBox_com->setCurrentIndex(index);
}

int MainWindow::BpsIndex() const {
  // The result is -1 when no entry is selected.
  return CBox_bps->currentIndex();
}

void MainWindow::SelectBps(int index) {
  CBox_bps->setCurrentIndex(index);
}

void MainWindow::SetFormEnabled(bool enabled) {
  // Disabling the window disables its children with it; enabling it again leaves alone a child
  // that was disabled by itself.
  setEnabled(enabled);
}

void MainWindow::UpdateCompleted() {
  // Takes the port selected at the moment of the call, so the selection must still be the one the
  // update used.
  RememberPort(ComText());
}

void MainWindow::ShowBusy(const std::string& what) {
  busy_->Show(what);
}

void MainWindow::SelectRememberedPort() {
  const std::string port = RememberedPort();
  if (!port.empty()) CBox_com->SelectPort(port);
}

// Blocks in the modal dialog until the user decides. A cancelled dialog gives nullopt, not an
// empty path.
std::optional<std::string> MainWindow::ChooseFile(const std::string& filter) {
  if (OpenDialog1 == nullptr) {
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    // The filter's description names its files already; Qt would add the patterns again.
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
  }
  // Set on each call because the dialog is reused and the filter may differ. "A|*.x|B|*.y;*.z"
  // becomes "A (*.x);;B (*.y *.z)", which the split turns into the two entries setNameFilters
  // expects.
  OpenDialog1->setNameFilters(
      QtFileFilter(QString::fromStdString(filter)).split(QStringLiteral(";;")));
  if (OpenDialog1->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  // The next time the dialog opens in the chosen file's folder with that file named.
  const QFileInfo file(chosen.first());
  // The folder goes first, since selectFile gets a bare file name that is looked up in the
  // dialog's current directory.
  OpenDialog1->setDirectory(file.absolutePath());
  OpenDialog1->selectFile(file.fileName());
  return chosen.first().toStdString();
}

void MainWindow::Terminate() {
  // Set before the exit, since closeEvent refuses to close the window until this is true.
  terminate_requested_ = true;
  // Does nothing before the event loop runs; the program checks TerminateRequested then.
  QCoreApplication::exit(0);
}

void MainWindow::AppendLog(const std::string& utf8) {
  // A separate cursor writes at the end without moving the control's own cursor or selection.
  // insertText adds no line break, unlike appendPlainText, so a line may arrive in several pieces.
  // Each piece is decoded by itself and must therefore hold whole UTF-8 characters.
  QTextCursor end(Memo2->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromStdString(utf8));
}

void MainWindow::ShowSentLength(int bytes) {
  Edit2->setText(QString::number(bytes));
}

void MainWindow::ShowReceivedCount(int bytes) {
  Edit1->setText(QString::number(bytes));
}

void MainWindow::BringToFront() {
  // A hidden window is left hidden: this only raises one that is already shown.
  if (!isVisible()) return;
  raise();
  activateWindow();
}

// Leaving out the close button is not enough, because the window system can still send a close
// request, for example for Alt+F4.
void MainWindow::closeEvent(QCloseEvent* event) {
  // The window's Close command is disabled: only 終了 and the end of an update close it.
  if (terminate_requested_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad's Enter carries KeypadModifier, so that bit is masked out before the test.
  // Ctrl+Enter still has a modifier left and goes on to QWidget.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      Bt_jikkou->isEnabled()) {
    Bt_jikkou->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The focus is chosen here and not in the constructor, so that a file name set between
// construction and showing counts.
void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // When the program shows the window, not when the window system restores it: with an image
  // already named (on the command line) the next step is 実行, else choosing the file.
  if (!event->spontaneous()) {
    (Ed_filename->text().isEmpty() ? Bt_ref : Bt_jikkou)->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace verup::gui
