// The progress dialog's cancel over a running session: the real dialog, the session on a
// virtual clock against the simulated adapter.
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "core/Verup.h"
#include "gui/gauge.h"
#include "gui/status.h"
#include "gui_test_support.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"
#include "support/fake_views.h"

using verup::gui::TGauge;
using verup::gui::TStatusDlg;
using verup::gui::testing::Find;

namespace {

// One session with the real progress dialog; everything else simulated or recorded.
struct Rig {
  explicit Rig(verup::sim::AdapterSettings settings = {})
      : adapter(clock, port, std::move(settings)) {
    dir = std::filesystem::temp_directory_path() /
          ("verup-status-session-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(dir);
    verup::sim::ImageSpec spec;
    spec.body_size = 20000;
    image = (dir / verup::sim::DefaultImageName(spec)).string();
    verup::sim::WriteImage(image, spec);
    port.AttachDevice(&adapter);
    status.SetOnTerminate([this] { form.CancelUpdate(); });
    form.Settings_copies_folder = (dir / "state").string();
    form.FormCreate(image);
    main.boxes.clear();
  }
  ~Rig() { std::filesystem::remove_all(dir); }
  bool RunUntilPhase(int phase) {
    return clock.RunUntil([&] { return form.Comm_phase == phase; }, verup::sim::Ms(300000));
  }
  QString Msg() const { return Find<QLabel>(status, "Lb_msg")->text(); }
  int Gauge() const { return Find<TGauge>(status, "Gauge1")->Progress(); }
  void Click(const char* name) { Find<QPushButton>(status, name)->click(); }
  bool Shown(const char* name) const { return !Find<QPushButton>(status, name)->isHidden(); }

  static inline int count = 0;
  std::filesystem::path dir;
  std::string image;
  verup::sim::VirtualClock clock;
  verup::sim::SimPort port{clock};
  verup::sim::AdapterModel adapter;
  verup::sim::VirtualTimer timer2{clock}, tm_timeout{clock};
  verup::testing::FakeMainView main{[this] { return clock.NowMs(); }};
  TStatusDlg status;
  verup::testing::FakeVerCheckView ver;
  verup::TMain_Form form{port, timer2, tm_timeout, main, status, ver};
};

}  // namespace

class StatusSessionTest : public QObject {
  Q_OBJECT

 private slots:
  void declinedCancelLeavesTheTransferRunning() {
    Rig rig;
    rig.form.Bt_jikkouClick();
    QVERIFY(rig.RunUntilPhase(11));
    rig.clock.AdvanceMs(300);
    rig.Click("CancelBtn");
    QCOMPARE(rig.Msg(), QStringLiteral("バージョンアップを中止します。よろしいですか？"));
    const int gauge_at_question = rig.Gauge();
    rig.clock.AdvanceMs(500);  // the transfer goes on under the question
    QVERIFY(rig.Gauge() > gauge_at_question);
    rig.Click("Bt_no");
    QCOMPARE(rig.Msg(), QStringLiteral("ファームウェアファイルを転送中です。"));
    QVERIFY(rig.RunUntilPhase(12));
  }

  // The adapter has begun to erase: after はい the failure box says the update did not happen and
  // offers the settings.
  void confirmedCancelEndsTheSessionAndOffersTheSettings() {
    Rig rig;
    rig.form.Bt_jikkouClick();
    QVERIFY(rig.RunUntilPhase(11));
    rig.clock.AdvanceMs(300);
    rig.Click("CancelBtn");
    rig.Click("Bt_yes");
    QCOMPARE(rig.form.Comm_phase, 0);
    QVERIFY(rig.status.isHidden());
    QVERIFY(rig.main.enabled);
    QVERIFY(!rig.port.Connected());
    const size_t written = rig.port.Written().size();
    rig.clock.AdvanceMs(120000);
    QCOMPARE(rig.port.Written().size(), written);  // no block after the cancel
    QCOMPARE(rig.main.boxes.size(), size_t{1});
    QCOMPARE(rig.main.boxes[0].text, std::string("バージョンアップに失敗しました。"));
    QVERIFY(rig.main.boxes[0].kept.has_value());
    // 実行 works again: a new session starts from its first command.
    rig.form.Bt_jikkouClick();
    QCOMPARE(rig.form.Comm_phase, 1);
    QVERIFY(rig.port.Written().ends_with("ATE0Q0V1\\Q3\r"));
  }

  void cancelIsDisabledWhileTheAdapterRestarts() {
    Rig rig;
    rig.form.Bt_jikkouClick();
    QVERIFY(rig.RunUntilPhase(13));
    QVERIFY(!Find<QPushButton>(rig.status, "CancelBtn")->isEnabled());
    QTest::keyClick(&rig.status, Qt::Key_Escape);
    QCOMPARE(rig.Msg(), QStringLiteral("再起動中です。"));
    QCOMPARE(rig.form.Comm_phase, 13);
  }

  // A question posed during the transfer cannot outlive "LOADCOMP": it is withdrawn, and from
  // then on neither a close request nor はい cancels anything.
  void questionIsWithdrawnAtLoadcompAndTheCancelStaysLocked() {
    Rig rig;
    rig.form.Bt_jikkouClick();
    QVERIFY(rig.RunUntilPhase(11));
    rig.status.close();  // Alt+F4 or the window manager's close
    QVERIFY(rig.Shown("Bt_yes"));
    QVERIFY(rig.RunUntilPhase(13));
    QVERIFY(!rig.Shown("Bt_yes"));
    QVERIFY(!rig.Shown("Bt_no"));
    QVERIFY(rig.Shown("CancelBtn"));
    QVERIFY(!Find<QPushButton>(rig.status, "CancelBtn")->isEnabled());
    QCOMPARE(rig.Msg(), QStringLiteral("再起動中です。"));
    for (const int phase : {13, 14, 15}) {
      QVERIFY(rig.RunUntilPhase(phase));
      rig.status.close();
      QVERIFY2(!rig.Shown("Bt_yes"), qPrintable(QStringLiteral("phase %1").arg(phase)));
      rig.status.Bt_yesClick();
      QCOMPARE(rig.form.Comm_phase, phase);
      QVERIFY(rig.status.isVisible());
    }
    QVERIFY(rig.clock.RunUntil([&] { return !rig.main.boxes.empty(); }, verup::sim::Ms(300000)));
    QCOMPARE(rig.main.boxes[0].caption, std::string("完了"));
  }

  // いいえ brings back the message of the state the dialog is in now.
  void declinedQuestionShowsTheStateReachedMeanwhile() {
    Rig rig;
    rig.form.Bt_jikkouClick();
    QVERIFY(rig.RunUntilPhase(9));
    QCOMPARE(rig.Msg(), QStringLiteral("機器のプログラムを消去中です。"));
    rig.Click("CancelBtn");
    QVERIFY(rig.RunUntilPhase(11));
    rig.Click("Bt_no");
    QCOMPARE(rig.Msg(), QStringLiteral("ファームウェアファイルを転送中です。"));
    QVERIFY(rig.Shown("CancelBtn"));
  }

  // The restart before the loader can still be cancelled, also by a close request.
  void restartBeforeTheLoaderCanBeCancelled() {
    verup::sim::AdapterSettings settings;
    settings.second_firmware_area = true;
    Rig rig(settings);
    rig.form.Bt_jikkouClick();
    QVERIFY(rig.RunUntilPhase(6));
    rig.status.close();
    QVERIFY(rig.Shown("Bt_yes"));
    rig.Click("Bt_yes");
    QCOMPARE(rig.form.Comm_phase, 0);
    QVERIFY(rig.status.isHidden());
  }

  // A question still up when the session ends does not greet the next session.
  void questionDoesNotOutliveItsSession() {
    verup::sim::AdapterSettings settings;
    settings.second_firmware_area = true;
    settings.loaderr_after_bytes = 4000;
    Rig rig(settings);
    rig.form.Bt_jikkouClick();
    QVERIFY(rig.RunUntilPhase(11));
    rig.Click("CancelBtn");
    QVERIFY(rig.clock.RunUntil([&] { return !rig.main.boxes.empty(); }, verup::sim::Ms(120000)));
    QCOMPARE(rig.form.Comm_phase, 0);
    QVERIFY(!rig.Shown("Bt_yes"));
    QVERIFY(rig.Shown("CancelBtn"));
    // The next session, with the adapter switched off and on, starts with the restart before
    // the loader, which sets no buttons.
    settings.loaderr_after_bytes.reset();
    rig.clock.AdvanceMs(1000);  // what was on the wire has arrived
    verup::sim::AdapterModel restarted(rig.clock, rig.port, settings);
    rig.port.AttachDevice(&restarted);
    rig.form.Bt_jikkouClick();
    QVERIFY(rig.RunUntilPhase(6));
    QVERIFY(rig.status.isVisible());
    QVERIFY(!rig.Shown("Bt_yes"));
    QCOMPARE(rig.Msg(), QStringLiteral("再起動中です。"));
    rig.form.Comm_Terminate();
    rig.port.AttachDevice(&rig.adapter);
  }
};

QTEST_MAIN(StatusSessionTest)
#include "status_session_test.moc"
