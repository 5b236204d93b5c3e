// The windows show that the program is working: the main window while the adapter is asked and
// its settings read, the progress dialog's wait line through the restarts, a cancel question that
// "LOADCOMP" takes back says why, and Enter on the question at any moment around "LOADCOMP" never
// leaves the dialog half in one state and half in another. The real windows, the session on a
// virtual clock against the simulated adapter.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <map>

#include "core/Verup.h"
#include "core/status_states.h"
#include "gui/main_window.h"
#include "gui/status.h"
#include "gui_test_support.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"
#include "support/fake_views.h"

using verup::gui::MainWindow;
using verup::gui::TStatusDlg;
using verup::gui::testing::Find;

namespace {

const QString kQuestion = QStringLiteral("バージョンアップを中止します。よろしいですか？");

// One session with the real main window and progress dialog.
struct Rig {
  explicit Rig(verup::sim::AdapterSettings settings = {})
      : adapter(clock, port, std::move(settings)) {
    dir = std::filesystem::temp_directory_path() /
          ("verup-working-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(dir);
    verup::sim::ImageSpec spec;
    spec.body_size = 2000;
    image = (dir / verup::sim::DefaultImageName(spec)).string();
    verup::sim::WriteImage(image, spec);
    port.AttachDevice(&adapter);
    status.SetOnTerminate([this] { form.CancelUpdate(); });
    status.SetClock([this] { return clock.NowMs(); });
    status.SetWaitLimit([this] { return form.RestartWaitGiveUpMs(); });
    form.Settings_copies_folder = (dir / "state").string();
    verup::gui::testing::OnNextModal([](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    });
    form.FormCreate(image);
  }
  ~Rig() {
    form.Comm_Terminate();
    std::filesystem::remove_all(dir);
  }
  bool RunUntilPhase(int phase) {
    return clock.RunUntil([&] { return form.Comm_phase == phase; }, verup::sim::Ms(300000));
  }
  QString Text(const char* name) const { return Find<QLabel>(status, name)->text(); }
  bool Shown(const char* name) const { return !Find<QWidget>(status, name)->isHidden(); }
  QString Busy() const {
    auto* line = Find<QLabel>(main, "Lb_busy");
    return line->isHidden() ? QString() : line->text();
  }
  bool BusyPointer() const {
    return main.testAttribute(Qt::WA_SetCursor) && main.cursor().shape() == Qt::BusyCursor;
  }

  static inline int count = 0;
  std::filesystem::path dir;
  std::string image;
  verup::sim::VirtualClock clock;
  verup::sim::SimPort port{clock};
  verup::sim::AdapterModel adapter;
  verup::sim::VirtualTimer timer2{clock}, tm_timeout{clock};
  MainWindow main;
  TStatusDlg status;
  verup::testing::FakeVerCheckView ver;
  verup::TMain_Form form{port, timer2, tm_timeout, main, status, ver};
};

// What is wrong with what the progress dialog shows: its buttons against its question, its
// message against its caption. Empty when it is one state.
QString Mixed(const Rig& rig) {
  const bool yes = rig.Shown("Bt_yes");
  const bool no = rig.Shown("Bt_no");
  const bool cancel = rig.Shown("CancelBtn");
  const QString msg = rig.Text("Lb_msg");
  const QString caption = rig.status.windowTitle();
  if (yes != no) return QStringLiteral("はい and いいえ apart");
  if (yes == cancel) return QStringLiteral("中止 beside the question's buttons, or no button");
  if (yes && msg != kQuestion) return QStringLiteral("はい/いいえ under \"%1\"").arg(msg);
  if (!yes && msg == kQuestion) return QStringLiteral("the question without its buttons");
  static const std::map<QString, QString> kMessageOf = {
      {QStringLiteral("消去中"), QStringLiteral("機器のプログラムを消去中です。")},
      {QStringLiteral("バージョンアップ中"),
       QStringLiteral("ファームウェアファイルを転送中です。")},
      {QStringLiteral("再起動中"), QStringLiteral("再起動中です。")},
      {QStringLiteral("設定中"), QStringLiteral("設定値をバージョンアップ前の値に戻しています。")},
  };
  if (!yes && kMessageOf.at(caption) != msg) {
    return QStringLiteral("caption %1 over \"%2\"").arg(caption, msg);
  }
  return {};
}

// The key a person presses goes to the widget that has the focus in the active window.
void PressEnter(TStatusDlg& status) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus != nullptr && focus->window() == &status ? focus : &status, Qt::Key_Return);
}

}  // namespace

class WorkingTest : public QObject {
  Q_OBJECT

 private slots:
  // From 実行 the window says it asks the adapter, under the version dialog it says nothing, from
  // はい it says it reads the settings, and once the progress dialog shows, the line goes.
  void mainWindowShowsWhatTheSessionIsBusyWith() {
    verup::sim::AdapterSettings slow;
    slow.listing_burst = 32;
    slow.listing_pause = verup::sim::Ms(400);
    Rig rig(slow);
    QString under_version_dialog = QStringLiteral("(not shown)");
    bool busy_pointer_under_dialog = true;
    rig.ver.while_open = [&] {
      under_version_dialog = rig.Busy();
      busy_pointer_under_dialog = rig.BusyPointer();
    };
    rig.form.HandleEvent([&] { rig.form.Bt_jikkouClick(); });
    QVERIFY(rig.Busy().startsWith(QStringLiteral("本機TAに問い合わせています… 0 秒")));
    QVERIFY(rig.BusyPointer());
    QVERIFY(!rig.main.isEnabled());
    // Drawn in the window's text colour although the window is disabled.
    auto* line = Find<QLabel>(rig.main, "Lb_busy");
    QCOMPARE(line->palette().color(QPalette::Disabled, QPalette::WindowText),
             line->palette().color(QPalette::Active, QPalette::WindowText));
    QVERIFY(rig.RunUntilPhase(4));
    QCOMPARE(under_version_dialog, QString());
    QVERIFY(!busy_pointer_under_dialog);
    QVERIFY(rig.Busy().startsWith(QStringLiteral("本機TAの設定値を読み出しています…")));
    QVERIFY(rig.BusyPointer());
    QVERIFY(rig.clock.RunUntil([&] { return rig.status.isVisible(); }, verup::sim::Ms(120000)));
    QCOMPARE(rig.Busy(), QString());
    QVERIFY(!rig.BusyPointer());
  }

  // Under the restart waits the dialog counts as verup-cli does: the seconds waited and the
  // longest wait left, on a line of its own under the buttons; the line goes with the wait.
  void restartWaitsCountElapsedAndLeft() {
    struct Case {
      const char* name;
      bool second_area;
      int phase;
      QString at_start;
      QString after_26_s;
    };
    for (const Case& c :
         {Case{"after_the_load", false, 13, QStringLiteral("経過 0 秒 (あと最長 76 秒)"),
               QStringLiteral("経過 26 秒 (あと最長 50 秒)")},
          Case{"before_the_loader", true, 6, QStringLiteral("経過 0 秒 (あと最長 179 秒)"),
               QStringLiteral("経過 26 秒 (あと最長 153 秒)")}}) {
      verup::sim::AdapterSettings settings;
      settings.second_firmware_area = c.second_area;
      settings.mlr_restart = verup::sim::Ms(30000);
      settings.load_restart = verup::sim::Ms(40000);
      Rig rig(settings);
      rig.form.HandleEvent([&] { rig.form.Bt_jikkouClick(); });
      QVERIFY2(rig.RunUntilPhase(c.phase), c.name);
      QApplication::processEvents();  // the line is counted once the wait's phase is set
      QCOMPARE(rig.Text("Lb_wait"), c.at_start);
      QVERIFY2(rig.Shown("Lb_wait"), c.name);
      QCOMPARE(rig.status.size(), QSize(362, 132 + TStatusDlg::kExtraLineHeight));
      QVERIFY2(Find<QWidget>(rig.status, "Lb_wait")->y() >=
                   Find<QWidget>(rig.status, "CancelBtn")->geometry().bottom(),
               c.name);
      rig.clock.AdvanceMs(26000);
      rig.status.UpdateWaitLine();
      QCOMPARE(rig.Text("Lb_wait"), c.after_26_s);
      QVERIFY2(rig.clock.RunUntil([&] { return rig.form.Comm_phase == c.phase + 1; },
                                  verup::sim::Ms(60000)),
               c.name);
      QVERIFY2(!rig.Shown("Lb_wait"), c.name);
      QCOMPARE(rig.status.size(), QSize(362, 132));
    }
  }

  // A question up at "LOADCOMP" is taken back, and a line says why; it goes with the restart.
  void questionTakenBackAtLoadcompSaysWhy() {
    Rig rig;
    rig.form.HandleEvent([&] { rig.form.Bt_jikkouClick(); });
    QVERIFY(rig.RunUntilPhase(11));
    rig.status.CancelBtnClick();
    QVERIFY(rig.RunUntilPhase(13));
    QVERIFY(!rig.Shown("Bt_yes"));
    QCOMPARE(rig.Text("Lb_msg"), QStringLiteral("再起動中です。"));
    QVERIFY(rig.Shown("Lb_note"));
    QCOMPARE(rig.Text("Lb_note"), QString::fromUtf8(verup::status::kQuestionWithdrawn));
    QApplication::processEvents();
    // The note first, the wait line under it.
    QVERIFY(Find<QWidget>(rig.status, "Lb_wait")->y() > Find<QWidget>(rig.status, "Lb_note")->y());
    QCOMPARE(rig.status.size(), QSize(362, 132 + 2 * TStatusDlg::kExtraLineHeight));
    QVERIFY(rig.RunUntilPhase(14));
    QVERIFY(!rig.Shown("Lb_note"));
  }

  // The question posed with Enter in the erase, then Enter at every moment around "LOADCOMP": the
  // dialog is one state at every step, Enter on the question is いいえ, and after "LOADCOMP" it
  // does nothing.
  void enterOnTheCancelQuestionAroundLoadcomp() {
    int64_t loadcomp_ms = 0;
    {
      Rig rig;
      rig.form.HandleEvent([&] { rig.form.Bt_jikkouClick(); });
      QVERIFY(rig.RunUntilPhase(13));
      loadcomp_ms = rig.clock.NowMs();
    }
    for (int64_t offset = -1500; offset <= 600; offset += 30) {
      const QString moment = QStringLiteral("Enter %1 ms from LOADCOMP").arg(offset);
      Rig rig;
      rig.form.HandleEvent([&] { rig.form.Bt_jikkouClick(); });
      QVERIFY(rig.RunUntilPhase(9));
      QApplication::setActiveWindow(&rig.status);
      Find<QPushButton>(rig.status, "CancelBtn")->setFocus();
      PressEnter(rig.status);
      QVERIFY2(rig.Shown("Bt_yes"), qPrintable(moment));
      bool pressed = false;
      bool pressed_before_loadcomp = false;
      while (rig.form.Comm_phase != 14 && rig.clock.NowMs() < loadcomp_ms + 3000) {
        if (!pressed && rig.clock.NowMs() >= loadcomp_ms + offset) {
          pressed = true;
          pressed_before_loadcomp = rig.form.Comm_phase < 13;
          PressEnter(rig.status);
          // Before "LOADCOMP" Enter answers いいえ: the update goes on.
          if (pressed_before_loadcomp) {
            QVERIFY2(!rig.Shown("Bt_yes") && rig.Shown("CancelBtn"), qPrintable(moment));
          }
        }
        const QString mixed = Mixed(rig);
        QVERIFY2(mixed.isEmpty(), qPrintable(moment + QStringLiteral(" at ") +
                                             QString::number(rig.clock.NowMs() - loadcomp_ms) +
                                             QStringLiteral(" ms: ") + mixed));
        rig.clock.AdvanceMs(10);
      }
      QVERIFY2(pressed, qPrintable(moment));
      QCOMPARE(rig.form.Comm_phase, 13);
      QCOMPARE(rig.Text("Lb_msg"), QStringLiteral("再起動中です。"));
      QVERIFY2(rig.Shown("Lb_note") == !pressed_before_loadcomp, qPrintable(moment));
    }
  }
};

QTEST_MAIN(WorkingTest)
#include "working_test.moc"
