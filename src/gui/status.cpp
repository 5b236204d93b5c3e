#include "gui/status.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "gui/controls.h"
#include "gui/fonts.h"
#include "gui/gauge.h"
#include "gui/window_placement.h"

namespace verup::gui {
namespace {
const QString kCancelQuestion = QStringLiteral("バージョンアップを中止します。よろしいですか？");
}  // namespace

TStatusDlg::TStatusDlg()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint) {
  InstallFontSubstitutions();
  setObjectName(QStringLiteral("StatusDlg"));
  setWindowTitle(QStringLiteral("バージョンアップ中"));
  setFixedSize(kClientWidth, kClientHeight);
  setFont(PixelFont(kPGothic, 12));
  setModal(false);

  Bevel1 = MakePanel(this, QStringLiteral("Bevel1"), QRect(6, 13, 350, 77), PanelStyle::Etched);
  Lb_msg =
      MakeCentredLabel(this, QStringLiteral("Lb_msg"),
                       QStringLiteral("機器のプログラムを消去中です。"), QRect(16, 26, 329, 23));
  Lb_msg->setFont(PixelFont(kPGothic, 15));
  Gauge1 = new TGauge(this);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setGeometry(44, 58, 280, 24);
  Lb_msg_2 = MakeCentredLabel(this, QStringLiteral("Lb_msg_2"),
                              QStringLiteral("しばらくお待ち下さい。"), QRect(16, 58, 329, 24));
  Lb_msg_2->setFont(PixelFont(kPGothic, 15));
  Lb_msg_2->hide();
  CancelBtn =
      MakeButton(this, QStringLiteral("CancelBtn"), QStringLiteral("中止"), QRect(144, 97, 76, 25));
  Bt_yes =
      MakeButton(this, QStringLiteral("Bt_yes"), QStringLiteral("はい"), QRect(40, 97, 76, 25));
  Bt_yes->hide();
  Bt_no =
      MakeButton(this, QStringLiteral("Bt_no"), QStringLiteral("いいえ"), QRect(247, 97, 76, 25));
  Bt_no->hide();

  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(Bt_yes, &QPushButton::clicked, this, [this] { Bt_yesClick(); });
  connect(Bt_no, &QPushButton::clicked, this, [this] { Bt_noClick(); });
  CancelBtn->setEnabled(true);
}

TStatusDlg::~TStatusDlg() = default;

void TStatusDlg::Show() {
  const bool was_visible = isVisible();
  if (!was_visible) CentreOnPrimaryScreen(*this);
  show();
  // Once shown, the window's frame may be known: centre its outer size.
  if (!was_visible) CentreOnPrimaryScreen(*this);
  raise();
  activateWindow();
}

void TStatusDlg::Hide() {
  hide();
}

void TStatusDlg::SetCaption(const std::string& text) {
  setWindowTitle(QString::fromStdString(text));
}

void TStatusDlg::SetMsg(const std::string& text) {
  Msg_str = QString::fromStdString(text);
  Lb_msg->SetText(Msg_str);
}

void TStatusDlg::SetMsg2Visible(bool visible) {
  Lb_msg_2->setVisible(visible);
}

void TStatusDlg::SetGaugeVisible(bool visible) {
  Gauge1->setVisible(visible);
}

void TStatusDlg::SetGaugeProgress(int value) {
  Gauge1->SetProgress(value);
}

void TStatusDlg::SetCancelEnabled(bool enabled) {
  CancelBtn->setEnabled(enabled);
}

void TStatusDlg::SetCancelVisible(bool visible) {
  CancelBtn->setVisible(visible);
}

void TStatusDlg::SetYesNoVisible(bool visible) {
  Bt_yes->setVisible(visible);
  Bt_no->setVisible(visible);
}

void TStatusDlg::WithdrawQuestion() {
  if (QuestionPosed()) Bt_noClick();
}

void TStatusDlg::SetCancelLocked(bool locked) {
  cancel_locked_ = locked;
}

bool TStatusDlg::QuestionPosed() const {
  return !Bt_yes->isHidden();
}

void TStatusDlg::CancelBtnClick() {
  if (cancel_locked_) return;
  CancelBtn->hide();
  Bt_yes->show();
  Bt_no->show();
  Lb_msg->SetText(kCancelQuestion);
}

void TStatusDlg::Bt_yesClick() {
  if (cancel_locked_) return;
  CancelBtn->show();
  Bt_yes->hide();
  Bt_no->hide();
  if (on_terminate_) on_terminate_();
  hide();
}

void TStatusDlg::Bt_noClick() {
  CancelBtn->show();
  Bt_yes->hide();
  Bt_no->hide();
  Lb_msg->SetText(Msg_str);  // the state's message, also when the state changed under the question
}

void TStatusDlg::closeEvent(QCloseEvent* event) {
  // The dialog cannot be closed: a close request becomes the cancel question, unless the update
  // can no longer be cancelled. While the question is up it stays as it is.
  if (!QuestionPosed()) CancelBtnClick();
  event->ignore();
}

void TStatusDlg::reject() {
  // Esc presses 中止, but only while it is there to be pressed.
  if (!CancelBtn->isHidden() && CancelBtn->isEnabled()) CancelBtn->click();
}

}  // namespace verup::gui
