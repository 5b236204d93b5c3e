// StatusDlg: the stay-on-top progress dialog of an update, with a cancel that must be confirmed.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "core/ports.h"

class QFrame;
class QPushButton;
class QTimer;

namespace verup::gui {

class TGauge;
class TLabel;

class TStatusDlg : public QDialog, public TStatusView {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 362;
  static constexpr int kClientHeight = 132;
  // The lines under the buttons, added while they say something: each makes the dialog taller.
  static constexpr int kExtraLinesTop = 128;
  static constexpr int kExtraLineHeight = 18;

  TStatusDlg();
  ~TStatusDlg() override;
  TStatusDlg(const TStatusDlg&) = delete;
  TStatusDlg& operator=(const TStatusDlg&) = delete;

  // What はい runs to end the session; the program sets it to the session's CancelUpdate.
  void SetOnTerminate(std::function<void()> terminate) { on_terminate_ = std::move(terminate); }
  // What the restart wait's line counts against: how long after its start the wait gives up, in
  // ms, -1 outside the waits. Without it no wait line is shown.
  void SetWaitLimit(std::function<int()> give_up_ms) { wait_limit_ = std::move(give_up_ms); }
  // The clock the wait line counts by, in ms; the program's steady clock unless set.
  void SetClock(std::function<int64_t()> now_ms) { now_ms_ = std::move(now_ms); }
  // The wait line as it is now; while the dialog asks to wait, a timer calls this every second.
  void UpdateWaitLine();

  // ---- TStatusView ----
  void Show() override;
  void Hide() override;
  void SetCaption(const std::string& text) override;
  void SetMsg(const std::string& text) override;
  void SetMsg2Visible(bool visible) override;
  void SetGaugeVisible(bool visible) override;
  void SetGaugeProgress(int value) override;
  void SetCancelEnabled(bool enabled) override;
  void SetCancelVisible(bool visible) override;
  void SetYesNoVisible(bool visible) override;
  void WithdrawQuestion() override;
  void SetCancelLocked(bool locked) override;

  // ---- Handlers ----
  void CancelBtnClick();  // 中止: pose the cancel question
  void Bt_yesClick();     // はい: end the session and hide
  void Bt_noClick();      // いいえ: back to the message shown before the question

  // The message of the state the dialog is in, shown again when the cancel question goes.
  QString Msg_str = QStringLiteral("機器のプログラムを消去中です。");

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Esc

 private:
  bool QuestionPosed() const;
  // Lb_msg: the question while it is posed, else the state's message.
  void ShowMessage();
  // Places the lines under the buttons that say something and sizes the dialog to them.
  void FitExtraLines();

  std::function<void()> on_terminate_;
  std::function<int()> wait_limit_;
  std::function<int64_t()> now_ms_;
  int64_t wait_start_ms_ = 0;
  QTimer* wait_timer_ = nullptr;
  bool cancel_locked_ = false;
  QFrame* Bevel1 = nullptr;
  TLabel* Lb_msg = nullptr;
  TGauge* Gauge1 = nullptr;
  TLabel* Lb_msg_2 = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* Bt_yes = nullptr;
  QPushButton* Bt_no = nullptr;
  // Beside the form's controls, under its buttons: why a cancel question went, and the restart
  // wait's elapsed time and longest time left.
  TLabel* Lb_note = nullptr;
  TLabel* Lb_wait = nullptr;
};

}  // namespace verup::gui
