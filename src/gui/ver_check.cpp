/*
 * Builds a fixed-size yes/no dialog from widgets at pixel positions and runs it modally. The
 * constructor creates the widgets, and the two setters replace the blank version texts; they
 * belong before ShowModal, which blocks until an answer. Both buttons and reject end in done,
 * whose code ShowModal returns.
 */
#include "gui/ver_check.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>

#include "gui/controls.h"
#include "gui/fonts.h"
#include "gui/pictures.h"
#include "gui/window_placement.h"

namespace verup::gui {
namespace {
// Shown in both version labels until SetVer and SetUpver replace it.
const QString kNoVersion = QStringLiteral("     ");
}  // namespace

TVerCheckDlg::TVerCheckDlg()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  InstallFontSubstitutions();
  setObjectName(QStringLiteral("VerCheckDlg"));
  setWindowTitle(QStringLiteral("バージョンの確認"));
  // The positions below assume this client size: Bevel1 ends at x = 8 + 409 = 417, leaving the
  // same 8 pixels on the right as on the left.
  setFixedSize(kClientWidth, kClientHeight);
  setFont(PixelFont(kPGothic, 12));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  Bevel1 = MakePanel(this, QStringLiteral("Bevel1"), QRect(8, 8, 409, 233), PanelStyle::Sunken);
  Label1 = MakeLabel(this, QStringLiteral("Label1"), QStringLiteral("現在のバージョン"),
                     QRect(42, 32, 138, 19));
  Label1->setFont(PixelFont(kPGothic, 19));
  Label2 = MakeLabel(this, QStringLiteral("Label2"), QStringLiteral("新しいバージョン"),
                     QRect(266, 32, 133, 19));
  Label2->setFont(PixelFont(kPGothic, 19));

  Panel2 = MakePanel(this, QStringLiteral("Panel2"), QRect(48, 64, 100, 36),
                     PanelStyle::WhiteSingleBorder);
  // Positions inside a panel count from the panel's corner: (16, 2) here is (64, 66) in the
  // dialog.
  Lb_ver = MakeLabel(Panel2, QStringLiteral("Lb_ver"), kNoVersion, QRect(16, 2, 45, 29));
  Lb_ver->setFont(PixelFont(kPGothic, 29));
  Image1 = MakePicture(this, QStringLiteral("Image1"), RightArrowPicture(), QPoint(184, 64));
  Panel3 = MakePanel(this, QStringLiteral("Panel3"), QRect(272, 64, 100, 36),
                     PanelStyle::WhiteSingleBorder);
  Lb_upver = MakeLabel(Panel3, QStringLiteral("Lb_upver"), kNoVersion, QRect(16, 2, 45, 29));
  Lb_upver->setFont(PixelFont(kPGothic, 29));

  Label3 = MakeLabel(this, QStringLiteral("Label3"), QStringLiteral("プログラムを転送しますか？"),
                     QRect(109, 112, 225, 19));
  Label3->setFont(PixelFont(kPGothic, 19));
  // This is a copy of the palette, so the colour takes effect only through setPalette and only for
  // this label.
  QPalette navy_text = Label3->palette();
  navy_text.setColor(QPalette::WindowText, QColor(0, 0, 128));
  Label3->setPalette(navy_text);
  // On the dialog's button-face background a label would take the button text colour instead.
  Label3->setForegroundRole(QPalette::WindowText);

  Panel1 = MakePanel(this, QStringLiteral("Panel1"), QRect(24, 144, 377, 73),
                     PanelStyle::WhiteSingleBorder);
  Image2 = MakePicture(Panel1, QStringLiteral("Image2"), InformationBubblePicture(), QPoint(8, 16));
  // One sentence split by hand over Label4 and Label5, whose tops are 16 pixels apart; a changed
  // text must be split again to fit.
  Label4 = MakeLabel(Panel1, QStringLiteral("Label4"),
                     QStringLiteral("ホームページの注意をよくご覧になってから、バージョン"),
                     QRect(56, 16, 300, 13));
  Label4->setFont(PixelFont(kPGothic, 13));
  Label5 = MakeLabel(Panel1, QStringLiteral("Label5"), QStringLiteral("アップを行ってください。"),
                     QRect(56, 32, 129, 13));
  Label5->setFont(PixelFont(kPGothic, 13));

  OKBtn = MakeButton(this, QStringLiteral("OKBtn"), QStringLiteral("はい"), QRect(62, 262, 80, 32));
  OKBtn->setFont(PixelFont(kPGothic, 16));
  // This does not decide where the focus starts; showEvent gives it to CancelBtn.
  OKBtn->setDefault(true);
  CancelBtn = MakeButton(this, QStringLiteral("CancelBtn"), QStringLiteral("いいえ"),
                         QRect(318, 262, 80, 32));
  CancelBtn->setFont(PixelFont(kPGothic, 16));
  setTabOrder(OKBtn, CancelBtn);

  // kYes equals QDialog::Accepted, so accepted() is emitted too; kNo is 2, not QDialog::Rejected,
  // so a no emits only finished().
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(kYes); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(kNo); });
}

TVerCheckDlg::~TVerCheckDlg() = default;

void TVerCheckDlg::SetVer(const std::string& text) {
  Lb_ver->SetText(QString::fromStdString(text));
}

void TVerCheckDlg::SetUpver(const std::string& text) {
  Lb_upver->SetText(QString::fromStdString(text));
}

int TVerCheckDlg::ShowModal() {
  CentreOnPrimaryScreen(*this);
  return exec();
}

void TVerCheckDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as a restore after minimising; the focus
  // and position the user left are then kept.
  if (event->spontaneous()) return;
  // The focus starts on いいえ, so that Enter at once declines.
  CancelBtn->setFocus(Qt::OtherFocusReason);
  // The frame may be known by now: centre the outer size.
  CentreOnPrimaryScreen(*this);
}

void TVerCheckDlg::reject() {
  // The base class would end with QDialog::Rejected, which is 0 and neither kYes nor kNo.
  done(kNo);
}

}  // namespace verup::gui
