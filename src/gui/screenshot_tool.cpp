// Saves pictures of the three windows as PNG files, for looking at the layout on a real display:
//   verup_screenshots <outdir>
// It also reports the font each text resolves to, texts wider than their control, and the
// caption the window system received for the main window. The exit code is 1 when a text is
// drawn in a fallback face or cut off.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <chrono>

#include "core/settings_copies.h"
#include "core/status_states.h"
#include "gui/details_box.h"
#include "gui/gauge.h"
#include "gui/label.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui/port_list.h"
#include "gui/restore_window.h"
#include "gui/status.h"
#include "gui/ver_check.h"
#include "gui/verup_program.h"

namespace {

QTextStream out(stdout);
int problems = 0;
const QString kJapaneseFace = QStringLiteral("IPAPGothic");

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

void CheckFace(const QWidget& control, const QString& expected) {
  const QString face = QFontInfo(control.font()).family();
  if (face == expected) return;
  ++problems;
  out << "  PROBLEM: " << control.objectName() << " is drawn in " << face << ", not " << expected
      << "\n";
}

void ReportTexts(const QWidget& window) {
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text().trimmed().isEmpty()) continue;
    const QFontMetrics metrics(label->font());
    const int needed = metrics.horizontalAdvance(label->text());
    const auto* tlabel = qobject_cast<const verup::gui::TLabel*>(label);
    const bool condensed = tlabel != nullptr &&
                           tlabel->Sizing() == verup::gui::LabelSizing::Fixed &&
                           needed > label->width();
    const bool cut = needed > label->width() && !condensed;
    out << "  " << label->objectName() << " font=" << QFontInfo(label->font()).family() << " "
        << label->font().pixelSize() << "px width " << needed << "/" << label->width() << " height "
        << metrics.height() << "/" << label->height() << (condensed ? "  condensed to fit" : "")
        << (cut ? "  PROBLEM: cut off" : "") << "\n";
    if (cut) ++problems;
    CheckFace(*label, kJapaneseFace);
  }
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    out << "  " << button->objectName() << " font=" << QFontInfo(button->font()).family() << " "
        << button->font().pixelSize() << "px\n";
    CheckFace(*button, kJapaneseFace);
  }
  for (const verup::gui::TGauge* gauge : window.findChildren<verup::gui::TGauge*>()) {
    const QFontInfo face(gauge->font());
    out << "  " << gauge->objectName() << " \"" << gauge->Text() << "\" font=" << face.family()
        << " " << gauge->font().pixelSize() << "px\n";
    if (!face.fixedPitch()) {
      ++problems;
      out << "  PROBLEM: the gauge's text is not in a monospace face\n";
    }
  }
}

void SavePicture(QWidget& window, const QString& path) {
  Settle();
  const bool saved = window.grab().save(path);
  out << (saved ? "saved " : "FAILED to save ") << path << "\n";
}

void Save(QWidget& window, const QString& path) {
  SavePicture(window, path);
  ReportTexts(window);
}

// The main window with its port list dropped down: the list is a window of its own, so the
// screen is grabbed where both lie.
void SavePortList(QWidget& main_window, const QString& path) {
  auto* list = main_window.findChild<QComboBox*>(QStringLiteral("CBox_com"));
  if (list == nullptr) return;
  list->showPopup();
  Settle();
  QRect area = main_window.frameGeometry();
  if (QWidget* popup = list->view()->window()) area = area.united(popup->frameGeometry());
  const bool saved = QGuiApplication::primaryScreen()
                         ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                         .save(path);
  out << (saved ? "saved " : "FAILED to save ") << path << "\n";
  list->hidePopup();
  Settle();
}

// The main window with the port list's last entry chosen, an adapter of the machine when it has
// one: the closed box as a person sees it.
void SaveChosenAdapter(QWidget& main_window, const QString& path) {
  auto* list = main_window.findChild<QComboBox*>(QStringLiteral("CBox_com"));
  if (list == nullptr || list->count() <= verup::gui::PortList::kComPorts) return;
  list->setCurrentIndex(list->count() - 1);
  SavePicture(main_window, path);
  list->setCurrentIndex(0);
}

void ReportWindowSystemCaption(const QWidget& window) {
  const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
  if (xprop.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  QProcess process;
  process.start(xprop, {QStringLiteral("-id"), QString::number(window.winId()),
                        QStringLiteral("_NET_WM_NAME")});
  process.waitForFinished(5000);
  out << "  window system caption: " << QString::fromUtf8(process.readAllStandardOutput());
}

// The restore window over a made-up folder of kept copies, one of them chosen.
void SaveRestoreWindow(const QString& path) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  using std::chrono::hours;
  const auto now = std::chrono::system_clock::now();
  const std::string listing = "ATE1X4Q1V0&C1&D2\r\nATS0=000S2=043S3=013\r\nAT&Z1=0312345678\r\n";
  const struct {
    verup::SettingsFileHeader header;
    hours age;
    verup::CopyOutcome outcome;
  } copies[] = {
      {{"KX550", "1.00", "2.01", "COM1", ""}, hours(24 * 45), verup::CopyOutcome::kStored},
      {{"KX550", "2.01", "2.02", "/dev/ttyUSB0", ""},
       hours(24),
       verup::CopyOutcome::kNotWrittenBack},
      {{"KX420", "1.10", "1.20", "/dev/ttyUSB0", ""}, hours(2), verup::CopyOutcome::kNotErased},
  };
  std::string chosen;
  for (const auto& copy : copies) {
    verup::SettingsFileHeader header = copy.header;
    header.time = verup::SettingsFileTime(now - copy.age);
    const std::string kept = verup::KeepSettingsCopy(folder, header, listing, now - copy.age);
    verup::MarkSettingsCopy(kept, copy.outcome, now);
    if (copy.outcome == verup::CopyOutcome::kNotWrittenBack) chosen = kept;
  }
  verup::gui::RestoreWindow window;
  window.SelectBps(1);
  window.SetCopiesFolder(folder);
  window.ChooseSettingsFile(chosen);
  window.show();
  Settle();
  ReportWindowSystemCaption(window);
  Save(window, path);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  verup::gui::ConfigureApplication();
  const QString outdir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(outdir);
  out << "platform " << QGuiApplication::platformName() << "\n";

  verup::gui::MainWindow main_window;
  main_window.SelectCom(0);
  main_window.SelectBps(1);
  main_window.show();
  Settle();
  ReportWindowSystemCaption(main_window);
  Save(main_window, outdir + QStringLiteral("/main_window.png"));
  SavePortList(main_window, outdir + QStringLiteral("/port_list.png"));
  SaveChosenAdapter(main_window, outdir + QStringLiteral("/port_chosen.png"));

  verup::gui::TVerCheckDlg ver_check;
  ver_check.SetVer("1.02");
  ver_check.SetUpver("1.10");
  ver_check.show();
  Save(ver_check, outdir + QStringLiteral("/ver_check.png"));
  ver_check.hide();

  verup::gui::TStatusDlg status_dlg;
  status_dlg.Show();
  verup::status::TransferState(status_dlg);
  status_dlg.SetGaugeProgress(42);
  Save(status_dlg, outdir + QStringLiteral("/status_transfer.png"));
  status_dlg.CancelBtnClick();
  Save(status_dlg, outdir + QStringLiteral("/status_question.png"));
  status_dlg.Bt_noClick();
  verup::status::RestartState(status_dlg);
  Save(status_dlg, outdir + QStringLiteral("/status_restart.png"));
  verup::status::RestartOver(status_dlg);
  verup::status::SettingsState(status_dlg);
  status_dlg.SetGaugeProgress(100);
  Save(status_dlg, outdir + QStringLiteral("/status_settings.png"));

  // The box of an update that could not write every setting back, with its details open.
  QTimer::singleShot(300, [&outdir] {
    auto* box = qobject_cast<verup::gui::DetailsBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    box->SetDetailsShown(true);
    // Enlarged, as a person may drag it, to show that the details follow the box.
    box->resize(box->width() + 160, box->height() + 120);
    // Message boxes are Qt's own, in the desktop's font: only the picture is of interest.
    SavePicture(*box, outdir + QStringLiteral("/settings_kept.png"));
    box->findChild<QPushButton*>(QStringLiteral("Bt_ok"))->click();
  });
  verup::gui::ShowMessageBoxWithSettings(
      "本機のバージョンアップは完了しましたが、\r\n"
      "バージョンアップ前の設定値に戻すのに失敗しました。\r\n\r\n"
      "設定値を確認し、必要であれば再度設定して下さい。",
      "エラー", verup::MsgIcon::Error,
      verup::KeptSettings{{"ATS0=000S2=043S3=013"},
                          {},
                          "ATE1X4Q1V0&C1&D2\r\nATS0=000S2=043S3=013\r\nAT&Z1=0312345678\r\n",
                          {},
                          "/home/user/.local/state/verup/settings-20261216-193000-123-KX550.txt",
                          ""});

  SaveRestoreWindow(outdir + QStringLiteral("/restore_window.png"));

  out << (problems == 0 ? "no problems found" : "PROBLEMS FOUND: ")
      << (problems ? QString::number(problems) : QString()) << "\n";
  out.flush();
  return problems == 0 ? 0 : 1;
}
