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
  Rig() {
    dir = std::filesystem::temp_directory_path() /
          ("verup-status-session-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(dir);
    verup::sim::ImageSpec spec;
    spec.body_size = 20000;
    image = (dir / verup::sim::DefaultImageName(spec)).string();
    verup::sim::WriteImage(image, spec);
    port.AttachDevice(&adapter);
    status.SetOnTerminate([this] { form.Comm_Terminate(); });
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

  static inline int count = 0;
  std::filesystem::path dir;
  std::string image;
  verup::sim::VirtualClock clock;
  verup::sim::SimPort port{clock};
  verup::sim::AdapterModel adapter{clock, port, verup::sim::AdapterSettings{}};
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

  void confirmedCancelEndsTheSessionSilently() {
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
    QVERIFY(rig.main.boxes.empty());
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
};

QTEST_MAIN(StatusSessionTest)
#include "status_session_test.moc"
