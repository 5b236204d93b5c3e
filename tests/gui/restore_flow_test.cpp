// 設定を書き戻す in the real window: an update whose replay left a line refused ends with the
// failure box; the button writes the settings back on the same port with the progress dialog in
// its settings state, a box reports the outcome, and the program ends only after that. After a
// failure in the loader the box has no such button.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "core/Verup.h"
#include "gui/details_box.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui/status.h"
#include "gui_test_support.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"
#include "support/fake_views.h"

using verup::gui::testing::Find;
using verup::gui::testing::OnNextModal;

class RestoreFlowTest : public QObject {
  Q_OBJECT

 private slots:
  void writeBackFromTheFailureBox() {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("verup-restore-flow-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    verup::sim::ImageSpec spec;
    spec.body_size = 2000;
    const std::string image = (dir / verup::sim::DefaultImageName(spec)).string();
    verup::sim::WriteImage(image, spec);

    verup::sim::AdapterSettings settings;
    settings.listing = "ATE1X4Q1V0\r\nATS0=2\r\nATS2=43\r\n";
    settings.replay.refuse = {1};
    settings.load_length = spec.body_size - 4;
    verup::sim::VirtualClock clock;
    verup::sim::SimPort port{clock};
    verup::sim::AdapterModel adapter(clock, port, settings);
    port.AttachDevice(&adapter);
    verup::sim::VirtualTimer timer2{clock}, tm_timeout{clock};
    verup::gui::MainWindow window;
    verup::gui::TStatusDlg status;
    verup::testing::FakeVerCheckView ver;
    verup::TMain_Form form{port, timer2, tm_timeout, window, status, ver};
    form.Settings_copies_folder = (dir / "state").string();
    status.SetOnTerminate([&] { form.CancelUpdate(); });
    OnNextModal([](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    });
    form.FormCreate(image);

    // The failure box: 設定を書き戻す. Then, once the restore ran, the box with its outcome.
    QString failure_text, outcome_text, status_caption;
    bool failure_box_named_the_copy = false;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<verup::gui::DetailsBox*>(modal);
      if (box == nullptr) return;
      failure_text = box->text();
      failure_box_named_the_copy = box->detailedText().contains(QStringLiteral("設定値の控え: "));
      Find<QPushButton>(*box, "Bt_restore")->click();
    });
    form.HandleEvent([&] { form.Bt_jikkouClick(); });
    QVERIFY(clock.RunUntil([&] { return !failure_text.isEmpty(); }, verup::sim::Ms(900000)));
    QVERIFY(failure_box_named_the_copy);
    QCOMPARE(failure_text, QStringLiteral("本機のバージョンアップは完了しましたが、\n"
                                          "バージョンアップ前の設定値に戻すのに失敗しました。\n\n"
                                          "設定値を確認し、必要であれば再度設定して下さい。"));
    // The restore runs: the program has not ended yet.
    QCOMPARE(form.Session_kind, verup::SessionKind::kRestore);
    QVERIFY(!window.TerminateRequested());
    QVERIFY(clock.RunUntil([&] { return form.Comm_phase == 15; }, verup::sim::Ms(60000)));
    status_caption = status.windowTitle();
    QVERIFY(status.isVisible());
    // The outcome box names, in its details, the file written back and the adapter.
    QString outcome_details;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<verup::gui::DetailsBox*>(modal);
      if (box == nullptr) return;
      outcome_text = box->text();
      outcome_details = box->detailedText();
      Find<QPushButton>(*box, "Bt_ok")->click();
    });
    QVERIFY(clock.RunUntil([&] { return !outcome_text.isEmpty(); }, verup::sim::Ms(900000)));
    QCOMPARE(status_caption, QStringLiteral("設定中"));
    QCOMPARE(outcome_text, QStringLiteral("設定値を本機TAに書き戻しました。"));
    QVERIFY2(outcome_details.contains(QStringLiteral("書き戻した設定ファイル: ")),
             qPrintable(outcome_details));
    QVERIFY(window.TerminateRequested());
    QCOMPARE(adapter.StoredSettings(),
             (std::vector<std::string>{"ATE0X4Q0V1", "ATS0=2", "ATS2=43"}));
    verup::gui::testing::ClearQuitRequest();
    fs::remove_all(dir);
  }

  // A loader that refuses the body leaves the adapter without a program: the failure box keeps
  // the settings (save, the copy's path) but offers no write-back, says to run the update again,
  // and OK, its default, closes it with the main window usable for that.
  void loaderFailureOffersNoWriteBack() {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("verup-loader-failure-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    verup::sim::ImageSpec spec;
    spec.body_size = 2000;
    const std::string image = (dir / verup::sim::DefaultImageName(spec)).string();
    verup::sim::WriteImage(image, spec);
    verup::sim::AdapterSettings settings;
    settings.error_at = {verup::sim::Step::Verdict};
    settings.load_length = spec.body_size - 4;
    verup::sim::VirtualClock clock;
    verup::sim::SimPort port{clock};
    verup::sim::AdapterModel adapter(clock, port, settings);
    port.AttachDevice(&adapter);
    verup::sim::VirtualTimer timer2{clock}, tm_timeout{clock};
    verup::gui::MainWindow window;
    verup::gui::TStatusDlg status;
    verup::testing::FakeVerCheckView ver;
    verup::TMain_Form form{port, timer2, tm_timeout, window, status, ver};
    form.Settings_copies_folder = (dir / "state").string();
    OnNextModal([](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    });
    form.FormCreate(image);

    QString text, informative, details;
    bool has_save = false, has_restore = true, ok_is_default = false;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<verup::gui::DetailsBox*>(modal);
      if (box == nullptr) return;
      text = box->text();
      informative = box->informativeText();
      details = box->detailedText();
      has_save = Find<QPushButton>(*box, "Bt_save") != nullptr;
      has_restore = Find<QPushButton>(*box, "Bt_restore") != nullptr;
      ok_is_default = box->DefaultButton() == Find<QPushButton>(*box, "Bt_ok");
      QTest::keyClick(box, Qt::Key_Return);
    });
    form.HandleEvent([&] { form.Bt_jikkouClick(); });
    QVERIFY(clock.RunUntil([&] { return !text.isEmpty(); }, verup::sim::Ms(900000)));
    QCOMPARE(text, QStringLiteral("バージョンアップに失敗しました。"));
    QVERIFY(informative.endsWith(verup::gui::MessageText(verup::text::kRunUpdateAgainFirst)));
    QVERIFY(details.startsWith(QStringLiteral("設定値の控え: ")));
    QVERIFY(has_save);
    QVERIFY(!has_restore);
    QVERIFY(ok_is_default);
    QVERIFY(window.isEnabled());
    QCOMPARE(form.Comm_phase, 0);
    QVERIFY(!window.TerminateRequested());
    clock.AdvanceMs(60000);
    QCOMPARE(form.Session_kind, verup::SessionKind::kUpdate);  // no restore was started
    fs::remove_all(dir);
  }
};

QTEST_MAIN(RestoreFlowTest)
#include "restore_flow_test.moc"
