// The simulator killed in the middle of an update: the pseudo-terminal's far side goes away as an
// unplugged adapter does. The program must end the session with its message, keep the settings it
// captured on offer, be usable again, and then sit idle.
#include <signal.h>

#include <QLineEdit>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <string>

#include "e2e_rig.h"
#include "sim/image_maker.h"

namespace {

using namespace std::chrono_literals;
using verup::e2e::Person;
using verup::e2e::ProgramOnPort;
using verup::testing::ToolProcess;
namespace fs = std::filesystem;

// An idle program wakes for its timers now and then; a thread spinning on a dead device would
// use about one second per second.
constexpr auto kIdleInterval = 3000ms;
constexpr double kIdleCpuLimit = 0.6;  // seconds of CPU in kIdleInterval

class VanishedAdapterEndToEnd : public QObject {
  Q_OBJECT

 private:
  fs::path dir_;
  std::string image_;

  // What the program does after the box: the port is closed, the process uses (almost) no CPU
  // while nothing happens, and a new session on another adapter starts as a first one would.
  void ExpectIdleAndUsable(ProgramOnPort& run, Person& person) {
    QVERIFY(run.program.Main().isEnabled());
    QVERIFY(!run.port->Connected());
    QCOMPARE(run.program.Form().Comm_phase, 0);
    const double before = verup::e2e::CpuSeconds();
    QVERIFY(before >= 0);
    QCOMPARE(verup::e2e::RunLoop(kIdleInterval), -1);  // nothing ends the loop meanwhile
    const double used = verup::e2e::CpuSeconds() - before;
    QVERIFY2(used < kIdleCpuLimit, qPrintable(QStringLiteral("%1 s of CPU while idle").arg(used)));

    ToolProcess next(VERUP_SIM_TOOL, {"--no-echo", "--silent", "first-command"});
    QVERIFY(!verup::e2e::PointCom1At(next).empty());
    const size_t boxes_before = person.boxes.size();
    const QString first_command = QStringLiteral("ATE0Q0V1\\Q3");
    const qsizetype first_commands_before = run.Log().count(first_command);
    person.end_on_title = QStringLiteral("エラー");
    run.PressJikkou();
    QCOMPARE(verup::e2e::RunLoop(60000ms), 7);
    QCOMPARE(person.boxes.size(), boxes_before + 1);
    QCOMPARE(person.boxes.back().text,
             QStringLiteral("TAからの応答がありません。接続を確認し、本機TAの電源を\n"
                            "一度切ってから再度電源を入れて立ち上げ直してください。"));
    QCOMPARE(run.Log().count(first_command), first_commands_before + 1);  // it went out
    next.Finish(SIGTERM);
  }

 private slots:
  void initTestCase() {
    dir_ = fs::temp_directory_path() / ("verup-e2e-vanish-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    verup::sim::ImageSpec spec;
    spec.body_size = 400000;  // long enough to be interrupted
    image_ = (dir_ / verup::sim::DefaultImageName(spec)).string();
    verup::sim::WriteImage(image_, spec);
  }
  void cleanupTestCase() { fs::remove_all(dir_); }

  void killedDuringTheTransfer() {
    ToolProcess sim(VERUP_SIM_TOOL, {});
    QVERIFY(!verup::e2e::PointCom1At(sim).empty());
    Person person;
    ProgramOnPort run(image_);
    QVERIFY(run.started);
    bool enabled_at_box = false;
    person.on_box = [&](const Person::Box&) { enabled_at_box = run.program.Main().isEnabled(); };
    person.end_on_title = QStringLiteral("エラー");
    run.PressJikkou();

    // Some blocks are out, most are still to go.
    const verup::TMain_Form& form = run.program.Form();
    QVERIFY(verup::e2e::RunUntil(
        [&] { return form.Comm_phase == 11 && form.Send_cnt < form.Bpg_size - 5000; }, 120000ms,
        1ms));
    QVERIFY(sim.Finish(SIGKILL) != 0);

    QCOMPARE(verup::e2e::RunLoop(120000ms), 7);
    QCOMPARE(person.boxes.size(), size_t{2});
    QCOMPARE(person.boxes[1].title, QStringLiteral("エラー"));
    QCOMPARE(person.boxes[1].text, QStringLiteral("バージョンアップに失敗しました。"));
    QVERIFY(person.boxes[1].keeps_settings);  // the adapter was erased
    QVERIFY(enabled_at_box);
    QVERIFY(run.program.Form().Send_cnt > 0);
    ExpectIdleAndUsable(run, person);
  }

  // After the load the program cannot cancel any more: it writes the settings back until the
  // lines have had their sends, then reports that they could not all be restored.
  void killedDuringTheSettingsReplay() {
    ToolProcess sim(VERUP_SIM_TOOL, {"--load-restart", "1000"});
    QVERIFY(!verup::e2e::PointCom1At(sim).empty());
    Person person;
    ProgramOnPort run(image_);
    QVERIFY(run.started);
    bool enabled_at_box = false;
    person.on_box = [&](const Person::Box& box) {
      if (box.title == QStringLiteral("エラー")) enabled_at_box = run.program.Main().isEnabled();
    };
    person.end_on_title = QStringLiteral("エラー");
    run.PressJikkou();

    const verup::TMain_Form& form = run.program.Form();
    QVERIFY(verup::e2e::RunUntil([&] { return form.Comm_phase == 15 && form.Val_sendcnt > 0; },
                                 180000ms, 1ms));
    QVERIFY(sim.Finish(SIGKILL) != 0);

    // Five sends of the line in flight, 20 s apart, then the failure.
    QCOMPARE(verup::e2e::RunLoop(180000ms), 7);
    const Person::Box& last = person.boxes.back();
    QCOMPARE(last.title, QStringLiteral("エラー"));
    QCOMPARE(last.text, QStringLiteral("本機のバージョンアップは完了しましたが、\n"
                                       "バージョンアップ前の設定値に戻すのに失敗しました。\n\n"
                                       "設定値を確認し、必要であれば再度設定して下さい。"));
    QVERIFY(last.keeps_settings);
    QVERIFY(enabled_at_box);
    // Between the start-up question and the failure, only the port's refusals of the resends.
    for (size_t i = 1; i + 1 < person.boxes.size(); ++i) {
      QCOMPARE(person.boxes[i].title, QString::fromUtf8(verup::text::kAppTitle));
    }
    ExpectIdleAndUsable(run, person);
  }
};

}  // namespace

QTEST_MAIN(VanishedAdapterEndToEnd)
#include "vanished_adapter_e2e_test.moc"
