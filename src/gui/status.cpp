#include "gui/status.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "core/status_states.h"
#include "gui/controls.h"
#include "gui/fonts.h"
#include "gui/gauge.h"
#include "gui/window_placement.h"

namespace verup::gui {
namespace {
const QString kCancelQuestion = QStringLiteral("バージョンアップを中止します。よろしいですか？");

int64_t SteadyMs() {
  static QElapsedTimer since_start;
  if (!since_start.isValid()) since_start.start();
  return since_start.elapsed();
}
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

  const QFont extra = PixelFont(kPGothic, 12);
  Lb_note = MakeCentredLabel(this, QStringLiteral("Lb_note"), QString(),
                             QRect(16, kExtraLinesTop, 329, kExtraLineHeight - 2));
  Lb_note->setFont(extra);
  Lb_note->hide();
  Lb_wait = MakeCentredLabel(this, QStringLiteral("Lb_wait"), QString(),
                             QRect(16, kExtraLinesTop, 329, kExtraLineHeight - 2));
  Lb_wait->setFont(extra);
  Lb_wait->hide();
  now_ms_ = SteadyMs;
  wait_timer_ = new QTimer(this);
  wait_timer_->setInterval(1000);
  connect(wait_timer_, &QTimer::timeout, this, [this] { UpdateWaitLine(); });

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
  // What was said under the buttons belonged to the session that ends here.
  wait_timer_->stop();
  Lb_note->hide();
  Lb_wait->hide();
  FitExtraLines();
}

void TStatusDlg::SetCaption(const std::string& text) {
  setWindowTitle(QString::fromStdString(text));
}

void TStatusDlg::SetMsg(const std::string& text) {
  // A question that is up stays as it was posed; its answer brings back this message.
  Msg_str = QString::fromStdString(text);
  ShowMessage();
}

void TStatusDlg::SetMsg2Visible(bool visible) {
  const bool wait_begins = visible && Lb_msg_2->isHidden();
  Lb_msg_2->setVisible(visible);
  if (wait_begins) {
    wait_start_ms_ = now_ms_();
    wait_timer_->start();
    // The session sets its wait's phase once the dialog is in its state: counted right after.
    QTimer::singleShot(0, this, [this] { UpdateWaitLine(); });
  } else if (!visible) {
    wait_timer_->stop();
    Lb_wait->hide();
    Lb_note->hide();
    FitExtraLines();
  }
}

void TStatusDlg::UpdateWaitLine() {
  const int give_up_ms = wait_limit_ ? wait_limit_() : -1;
  const bool counting = !Lb_msg_2->isHidden() && give_up_ms >= 0;
  if (counting) {
    Lb_wait->SetText(QString::fromStdString(
        status::WaitLine(std::chrono::milliseconds(now_ms_() - wait_start_ms_),
                         std::chrono::milliseconds(give_up_ms))));
  }
  Lb_wait->setVisible(counting);
  FitExtraLines();
}

void TStatusDlg::FitExtraLines() {
  int top = kExtraLinesTop;
  for (TLabel* line : {Lb_note, Lb_wait}) {
    if (line->isHidden()) continue;
    line->move(line->x(), top);
    top += kExtraLineHeight;
  }
  setFixedSize(kClientWidth, kClientHeight + (top - kExtraLinesTop));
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
  // Buttons taken away take their question with them.
  ShowMessage();
}

void TStatusDlg::WithdrawQuestion() {
  if (!QuestionPosed()) return;
  Bt_noClick();
  // Taken back because the update can no longer be cancelled: said where the question stood.
  if (cancel_locked_) {
    Lb_note->SetText(QString::fromUtf8(status::kQuestionWithdrawn));
    Lb_note->show();
    FitExtraLines();
  }
}

void TStatusDlg::SetCancelLocked(bool locked) {
  cancel_locked_ = locked;
}

bool TStatusDlg::QuestionPosed() const {
  return !Bt_yes->isHidden();
}

void TStatusDlg::ShowMessage() {
  Lb_msg->SetText(QuestionPosed() ? kCancelQuestion : Msg_str);
}

void TStatusDlg::CancelBtnClick() {
  if (cancel_locked_) return;
  CancelBtn->hide();
  Bt_yes->show();
  Bt_no->show();
  // The keys answer the question, not the hidden 中止: Enter is いいえ, the answer that goes on.
  Bt_no->setFocus(Qt::OtherFocusReason);
  ShowMessage();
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
  CancelBtn->setFocus(Qt::OtherFocusReason);
  ShowMessage();  // the state's message, also when the state changed under the question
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
