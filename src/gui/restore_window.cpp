/*
 * Keeps the chosen settings file in one place, the text of Ed_settings. A row of the list, the
 * file dialog and the session's SetFilenameText all write there, and its textChanged signal runs
 * FileChanged, which enables the restore button and marks the matching row. Pressing that button
 * has no handler here; the owner of the window connects one through RestoreButton. While the
 * session holds the form disabled, the window refuses to close, and enabling it again rereads the
 * copies from disk. Code that changes the list blocks its signals, so that only the user's own
 * moves in it change the text.
 */
#include "gui/restore_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <iterator>

#include "gui/busy_line.h"
#include "gui/port_device.h"
#include "gui/port_memory.h"

namespace verup::gui {
namespace {

// The copy's path, kept with its row.
constexpr int kPathRole = Qt::UserRole;

}  // namespace

// There is no default label, so a compiler that checks switches over enums can point out an
// outcome added later without a text here.
QString CopyOutcomeText(const KeptCopyEntry& copy) {
  switch (copy.outcome) {
    case CopyOutcome::kInProgress:
      return QStringLiteral("書き戻されていません (バージョンアップが途中で終了)");
    case CopyOutcome::kNotWrittenBack:
      return QStringLiteral("書き戻されていません");
    case CopyOutcome::kStored:
      return QStringLiteral("バージョンアップで書き戻し済み");
    // The time is added only when the copy has one: a restored_time of "X" gives 書き戻し済み (X), an
    // empty one just 書き戻し済み.
    case CopyOutcome::kRestoredLater:
      return copy.restored_time.empty() ? QStringLiteral("書き戻し済み")
                                        : QStringLiteral("書き戻し済み (%1)")
                                              .arg(QString::fromStdString(copy.restored_time));
    case CopyOutcome::kNotErased:
      return QStringLiteral("書き戻し不要 (消去の前に中止)");
  }
  // Reached only by a value outside the cases above; the list then shows an empty cell.
  return {};
}

// Each reason starts with a particle or verb ending that follows a noun, so it reads correctly
// only straight after the path: "/tmp/a" with kUnreadable ends in "/tmp/a を開けません。". A new reason
// must be worded the same way. Only kTooLarge uses the refusal's size.
std::string SettingsFileRefusalMessage(const std::string& path,
                                       const ESettingsFileRefused& refusal) {
  std::string why;
  switch (refusal.Problem()) {
    case SettingsFileProblem::kFolder:
      why = "はフォルダーです。設定ファイルを選択して下さい。";
      break;
    case SettingsFileProblem::kUnreadable:
      why = "を開けません。";
      break;
    case SettingsFileProblem::kTooLarge:
      why = "は設定ファイルとしては大きすぎます (" + std::to_string(refusal.Size()) +
            " バイト、最大 " + std::to_string(kMaxSettingsFileBytes) + " バイト)。";
      break;
    case SettingsFileProblem::kBinary:
      why = "は設定ファイルではありません (バイナリデータを含みます)。";
      break;
    case SettingsFileProblem::kNoSettings:
      why = "には設定値がありません。";
      break;
  }
  return "設定ファイルを読み込めませんでした。\r\n\r\n" + path + " " + why;
}

RestoreWindow::RestoreWindow(PortLister ports) : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("Restore_Form"));
  setWindowTitle(kRestoreCaption);
  CreateControls(std::move(ports));
  resize(680, 440);
}

RestoreWindow::~RestoreWindow() = default;

// The controls are children of the window, so Qt deletes them with it. Signals are connected only
// after every control exists, because the handlers reach across controls: FileChanged touches the
// text, the button and the list.
void RestoreWindow::CreateControls(PortLister ports) {
  Lb_copies = new QLabel(this);
  Lb_copies->setObjectName(QStringLiteral("Lb_copies"));
  List_copies = new QTreeWidget(this);
  List_copies->setObjectName(QStringLiteral("List_copies"));
  List_copies->setColumnCount(kColumns);
  List_copies->setHeaderLabels({QStringLiteral("控えた日時"), QStringLiteral("機種"),
                                QStringLiteral("TAのバージョン"), QStringLiteral("設定値")});
  List_copies->setRootIsDecorated(false);
  List_copies->setUniformRowHeights(true);
  List_copies->setAllColumnsShowFocus(true);
  List_copies->header()->setStretchLastSection(true);
  List_copies->header()->setSectionsMovable(false);
  Lb_copies->setBuddy(List_copies);

  Lb_file = new QLabel(QStringLiteral("設定ファイル"), this);
  Lb_file->setObjectName(QStringLiteral("Lb_file"));
  Ed_settings = new QLineEdit(this);
  Ed_settings->setObjectName(QStringLiteral("Ed_settings"));
  Lb_file->setBuddy(Ed_settings);
  Bt_ref = new QPushButton(QStringLiteral("参照..."), this);
  Bt_ref->setObjectName(QStringLiteral("Bt_ref"));
  Bt_ref->setToolTip(QStringLiteral("設定ファイルを選択します (Ctrl+O)"));
  Bt_ref->setAutoDefault(false);

  Lb_com = new QLabel(QStringLiteral("接続ポート"), this);
  Lb_com->setObjectName(QStringLiteral("Lb_com"));
  CBox_com = new PortList(this, std::move(ports));
  CBox_com->setObjectName(QStringLiteral("CBox_com"));
  CBox_com->Refresh();
  Lb_com->setBuddy(CBox_com);
  Lb_bps = new QLabel(QStringLiteral("ボーレート"), this);
  Lb_bps->setObjectName(QStringLiteral("Lb_bps"));
  CBox_bps = new QComboBox(this);
  CBox_bps->setObjectName(QStringLiteral("CBox_bps"));
  // The order matters beyond looks: BpsIndex and SelectBps pass the bare position, so 0 is 38400
  // and 1 is 115200. Index 1 is the starting choice.
  CBox_bps->addItems({QStringLiteral("38400"), QStringLiteral("115200")});
  CBox_bps->setCurrentIndex(1);
  Lb_bps->setBuddy(CBox_bps);

  Lb_busy = new QLabel(this);
  Lb_busy->setObjectName(QStringLiteral("Lb_busy"));
  busy_ = new BusyLine(this, Lb_busy);

  Bt_restore = new QPushButton(QStringLiteral("書き戻す"), this);
  Bt_restore->setObjectName(QStringLiteral("Bt_restore"));
  Bt_restore->setToolTip(QStringLiteral("選択した設定値を本機TAに書き戻します (Enter)"));
  Bt_close = new QPushButton(QStringLiteral("閉じる"), this);
  Bt_close->setObjectName(QStringLiteral("Bt_close"));
  Bt_close->setToolTip(QStringLiteral("終了します (Ctrl+Q)"));
  Bt_close->setAutoDefault(false);

  auto* settings = new QGridLayout;
  settings->addWidget(Lb_file, 0, 0);
  settings->addWidget(Ed_settings, 0, 1, 1, 2);
  settings->addWidget(Bt_ref, 0, 3);
  settings->addWidget(Lb_com, 1, 0);
  settings->addWidget(CBox_com, 1, 1);
  settings->addWidget(Lb_bps, 2, 0);
  settings->addWidget(CBox_bps, 2, 1);
  settings->setColumnStretch(2, 1);
  for (QPushButton* button : {Bt_restore, Bt_close})
    button->setMinimumWidth(120);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Bt_restore);
  buttons->addWidget(Bt_close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Lb_copies);
  layout->addWidget(List_copies, 1);
  layout->addLayout(settings);
  layout->addWidget(Lb_busy);
  layout->addLayout(buttons);

  // Tab goes through the controls as they are read.
  QWidget* const chain[] = {List_copies, Ed_settings, Bt_ref,  CBox_com,
                            CBox_bps,    Bt_restore,  Bt_close};
  // Each step links a control to the one before it, hence the start at 1: the first link is
  // List_copies to Ed_settings.
  for (size_t i = 1; i < std::size(chain); ++i)
    setTabOrder(chain[i - 1], chain[i]);

  connect(List_copies, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
            // The current item can become null, and the text must then stay, since it may name a
            // file that is not in the list.
            if (item != nullptr) {
              Ed_settings->setText(item->data(kTimeColumn, kPathRole).toString());
            }
          });
  // Enter or a double click on a copy chooses it; the next Enter writes it back.
  connect(List_copies, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
    // The text goes first: its change enables Bt_restore through FileChanged, and a disabled
    // button would not take the focus.
    Ed_settings->setText(item->data(kTimeColumn, kPathRole).toString());
    Bt_restore->setFocus(Qt::OtherFocusReason);
  });
  // textChanged fires for typing and for setText alike, so every way of choosing a file passes
  // through FileChanged.
  connect(Ed_settings, &QLineEdit::textChanged, this, [this] { FileChanged(); });
  connect(Bt_ref, &QPushButton::clicked, this, [this] { Browse(); });
  connect(Bt_close, &QPushButton::clicked, this, [this] { close(); });
  // The shortcuts press the button itself, so keys and mouse share one handler. A child of a
  // disabled window counts as disabled, so neither shortcut acts while SetFormEnabled(false)
  // holds.
  const auto shortcut = [this](const QKeySequence& keys, QPushButton* button) {
    auto* key = new QShortcut(keys, this);
    connect(key, &QShortcut::activated, button, [button] {
      if (button->isEnabled() && button->isVisible()) button->click();
    });
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), Bt_ref);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), Bt_close);
  // The text is still empty here, so this call makes the restore button start out disabled.
  FileChanged();
}

// May come before or after ChooseSettingsFile: both end in SelectRowOf, so the row of the chosen
// file is found either way.
void RestoreWindow::SetCopiesFolder(const std::string& folder) {
  folder_ = folder;
  RefreshCopies();
}

void RestoreWindow::RefreshCopies() {
  copies_ = ListSettingsCopies(folder_);
  const QString chosen = Ed_settings->text();
  // Without the block, clearing and refilling the list could report a new current item and
  // overwrite the chosen path.
  List_copies->blockSignals(true);
  List_copies->clear();
  for (const KeptCopyEntry& copy : copies_) {
    auto* item = new QTreeWidgetItem(List_copies);
    item->setText(kTimeColumn, QString::fromStdString(copy.time));
    item->setText(kModelColumn, QString::fromStdString(copy.model));
    item->setText(kVersionColumn, QString::fromStdString(copy.adapter_version));
    item->setText(kOutcomeColumn, CopyOutcomeText(copy));
    // No column shows the path, so it travels as data on the time column, where the handlers and
    // SelectRowOf look for it.
    item->setData(kTimeColumn, kPathRole, QString::fromStdString(copy.path));
    for (int column = 0; column < kColumns; ++column)
      item->setToolTip(column, QDir::toNativeSeparators(QString::fromStdString(copy.path)));
    // Settings that never went back stand out: they are what this window is for.
    if (!CopySettled(copy.outcome)) {
      QFont bold = item->font(kOutcomeColumn);
      bold.setBold(true);
      item->setFont(kOutcomeColumn, bold);
    }
  }
  List_copies->blockSignals(false);
  // Columns 0 to 2 are fitted to their text; the last one, the outcome, stretches over the rest.
  for (int column = 0; column < kOutcomeColumn; ++column)
    List_copies->resizeColumnToContents(column);
  const QString folder = QDir::toNativeSeparators(QString::fromStdString(folder_));
  Lb_copies->setText(copies_.empty()
                         ? QStringLiteral("バージョンアップの前に控えた設定値はありません。")
                         : QStringLiteral("バージョンアップの前に控えた設定値 (新しい順):"));
  Lb_copies->setToolTip(folder);
  // Called after the signals are released, since SelectRowOf ends its own block with
  // blockSignals(false) and would lift an outer one early.
  SelectRowOf(chosen.toStdString());
}

void RestoreWindow::ChooseSettingsFile(const std::string& path) {
  Ed_settings->setText(QString::fromStdString(path));
}

// Blanks around a pasted path are dropped, and a text of blanks alone counts as no file.
std::string RestoreWindow::SettingsPath() const {
  return Ed_settings->text().trimmed().toStdString();
}

// Both sides are compared as absolute paths: with /home/u as working directory, "a.txt" matches
// the row of /home/u/a.txt. Links are not resolved. The signals are blocked because this runs on
// each keystroke, and a reported match would replace what the user is typing with the row's path.
// An empty path or one without a row leaves nothing selected.
void RestoreWindow::SelectRowOf(const std::string& path) {
  const QString wanted = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
  List_copies->blockSignals(true);
  List_copies->setCurrentItem(nullptr);
  List_copies->clearSelection();
  for (int row = 0; !path.empty() && row < List_copies->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = List_copies->topLevelItem(row);
    if (QFileInfo(item->data(kTimeColumn, kPathRole).toString()).absoluteFilePath() == wanted) {
      List_copies->setCurrentItem(item);
      break;
    }
  }
  List_copies->blockSignals(false);
}

// Tests only that a name is given, not that the file exists or can be read.
void RestoreWindow::FileChanged() {
  const bool chosen = !SettingsPath().empty();
  Bt_restore->setEnabled(chosen);
  // Once a file is chosen, Enter writes it back.
  Bt_restore->setDefault(chosen);
  SelectRowOf(SettingsPath());
}

void RestoreWindow::Browse() {
  // A cancelled dialog gives no value and leaves the earlier choice as it was.
  if (const std::optional<std::string> chosen = ChooseFile({})) {
    Ed_settings->setText(QString::fromStdString(*chosen));
    Bt_restore->setFocus(Qt::OtherFocusReason);
  }
}

std::string RestoreWindow::FilenameText() const {
  return SettingsPath();
}

void RestoreWindow::SetFilenameText(const std::string& text) {
  ChooseSettingsFile(text);
}

std::string RestoreWindow::ComText() const {
  return CBox_com->Port();
}

std::string RestoreWindow::PortDevice() const {
  return DeviceOfPort(ComText());
}

void RestoreWindow::SelectCom(int index) {
  CBox_com->setCurrentIndex(index);
}

// The position in the list, not the speed itself; -1 if nothing is selected.
int RestoreWindow::BpsIndex() const {
  return CBox_bps->currentIndex();
}

void RestoreWindow::SelectBps(int index) {
  CBox_bps->setCurrentIndex(index);
}

// Disabling the window disables its controls too, and closeEvent takes the disabled state as the
// sign of a running session.
void RestoreWindow::SetFormEnabled(bool enabled) {
  setEnabled(enabled);
  // The session marks its copy after it has ended: the list is read again once that is done
  // (the outcome box, if any, is up by then and runs this on its own loop).
  if (enabled) QTimer::singleShot(0, this, [this] { RefreshCopies(); });
}

void RestoreWindow::ShowBusy(const std::string& what) {
  busy_->Show(what);
}

// Settings files whatever the session asks for: the session's filter is the update's images.
std::optional<std::string> RestoreWindow::ChooseFile(const std::string& filter) {
  (void)filter;
  if (OpenDialog1 == nullptr) {
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilters(
        {QStringLiteral("設定ファイル (*.txt)"), QStringLiteral("すべてのファイル (*)")});
    // Applies only when the dialog is first made; from then on it opens in the folder of the last
    // accepted file.
    if (!folder_.empty()) OpenDialog1->setDirectory(QString::fromStdString(folder_));
  }
  if (OpenDialog1->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  OpenDialog1->setDirectory(QFileInfo(chosen.first()).absolutePath());
  return chosen.first().toStdString();
}

// The flag is set before the loop is told to end, so a close that follows is accepted even if the
// form is still disabled.
void RestoreWindow::Terminate() {
  terminate_requested_ = true;
  QCoreApplication::exit(0);
}

void RestoreWindow::AppendLog(const std::string& utf8) {
  (void)utf8;
}

// This window has no place for byte counts, so this one and the received count are dropped.
void RestoreWindow::ShowSentLength(int bytes) {
  (void)bytes;
}

void RestoreWindow::ShowReceivedCount(int bytes) {
  (void)bytes;
}

// With no remembered port the present selection stays.
void RestoreWindow::SelectRememberedPort() {
  const std::string port = RememberedPort();
  if (!port.empty()) CBox_com->SelectPort(port);
}

void RestoreWindow::closeEvent(QCloseEvent* event) {
  // While the settings are being written back the window stays: the session ends first.
  if (!isEnabled() && !terminate_requested_) {
    event->ignore();
    return;
  }
  event->accept();
  // When Terminate came first, the exit has already been requested and is not repeated.
  if (!terminate_requested_) Terminate();
}

// A default button answers Enter by itself only in a QDialog, and this is a plain QWidget. The
// keypad's Enter carries KeypadModifier, which is masked out so that it counts as a bare Enter;
// Ctrl+Enter keeps its modifier and goes to the base class.
void RestoreWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      Bt_restore->isEnabled()) {
    Bt_restore->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void RestoreWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, as when a minimized window returns; the focus
  // then stays where the user left it. Otherwise it goes to the next useful step, so the folder
  // and file should be set before show().
  if (event->spontaneous()) return;
  if (!SettingsPath().empty()) {
    Bt_restore->setFocus(Qt::OtherFocusReason);
  } else if (!copies_.empty()) {
    List_copies->setFocus(Qt::OtherFocusReason);
  } else {
    Bt_ref->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace verup::gui
