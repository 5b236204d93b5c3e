// StatusDlg: the stay-on-top progress dialog of an update, with a cancel that must be confirmed.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "core/ports.h"

class QFrame;
class QPushButton;

namespace verup::gui {

class TGauge;
class TLabel;

class TStatusDlg : public QDialog, public TStatusView {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 362;
  static constexpr int kClientHeight = 132;

  TStatusDlg();
  ~TStatusDlg() override;
  TStatusDlg(const TStatusDlg&) = delete;
  TStatusDlg& operator=(const TStatusDlg&) = delete;

  // What はい runs to end the session; the program sets it to the session's CancelUpdate.
  void SetOnTerminate(std::function<void()> terminate) { on_terminate_ = std::move(terminate); }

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

  std::function<void()> on_terminate_;
  bool cancel_locked_ = false;
  QFrame* Bevel1 = nullptr;
  TLabel* Lb_msg = nullptr;
  TGauge* Gauge1 = nullptr;
  TLabel* Lb_msg_2 = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* Bt_yes = nullptr;
  QPushButton* Bt_no = nullptr;
};

}  // namespace verup::gui
