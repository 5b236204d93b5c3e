// VerCheckDlg: the modal question whether the image is to be transferred, showing the
// adapter's version beside the image's.
#pragma once

#include <QDialog>
#include <string>

#include "core/ports.h"

class QFrame;
class QLabel;
class QPushButton;

namespace verup::gui {

class TLabel;

class TVerCheckDlg : public QDialog, public TVerCheckView {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 425;
  static constexpr int kClientHeight = 308;
  static constexpr int kYes = 1;  // modal result of はい
  static constexpr int kNo = 2;   // modal result of いいえ, Esc and the title bar's close

  TVerCheckDlg();
  ~TVerCheckDlg() override;
  TVerCheckDlg(const TVerCheckDlg&) = delete;
  TVerCheckDlg& operator=(const TVerCheckDlg&) = delete;

  // ---- TVerCheckView ----
  void SetVer(const std::string& text) override;
  void SetUpver(const std::string& text) override;
  int ShowModal() override;

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow
  void reject() override;

 private:
  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QFrame* Panel2 = nullptr;
  TLabel* Lb_ver = nullptr;
  QLabel* Image1 = nullptr;
  QFrame* Panel3 = nullptr;
  TLabel* Lb_upver = nullptr;
  QLabel* Label3 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};

}  // namespace verup::gui
