// Whole updates as a person runs them: the program's windows, the termios port on the
// simulator's pseudo-terminal, and the simulated adapter answering in real time.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/com_port_factory.h"
#include "gui/details_box.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/verup_program.h"
#include "sim/image_maker.h"
#include "sim/settings_listing.h"
#include "support/captured_text.h"
#include "support/tool_process.h"

namespace {

using verup::testing::CapturedText;
using verup::testing::ToolProcess;

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Answers every modal window as a person would: OK to every message box (recording it), はい in
// the version dialog. Polls, since the boxes come whenever the adapter says so.
class Person : public QObject {
 public:
  Person() {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start();
  }
  struct Box {
    QString title;
    QString text;
  };
  std::vector<Box> boxes;
  std::function<void(const Box&)> after_box;

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    auto* box = qobject_cast<QMessageBox*>(modal);
    auto* details_box = qobject_cast<verup::gui::DetailsBox*>(modal);
    if (box != nullptr || details_box != nullptr) {
      boxes.push_back({modal->windowTitle(), box != nullptr ? box->text() : details_box->text()});
      if (box != nullptr) {
        box->button(QMessageBox::Ok)->click();
      } else {
        details_box->findChild<QPushButton*>(QStringLiteral("Bt_ok"))->click();
      }
      if (after_box) {
        const Box last = boxes.back();
        QTimer::singleShot(0, this, [this, last] { after_box(last); });
      }
    } else if (modal->objectName() == QLatin1String("VerCheckDlg")) {
      modal->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    }
  }
  QTimer timer_;
};

class UpdateEndToEnd : public QObject {
  Q_OBJECT

 private:
  std::filesystem::path dir_;
  std::string image_;
  std::string body_;

  // Starts the simulator with `options`; the slave device path, which COM1 then opens.
  std::string StartSimulator(ToolProcess& sim) {
    const std::string port = sim.FirstLine();
    if (!port.empty()) ::setenv("VERUP_COM1", port.c_str(), 1);
    return port;
  }

  // Runs the program's event loop until it ends or `limit_ms` pass; its exit code, or -1.
  static int RunLoop(int limit_ms) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(limit_ms);
    return QCoreApplication::exec();
  }

 private slots:
  void initTestCase() {
    dir_ = std::filesystem::temp_directory_path() / ("verup-e2e-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    verup::sim::ImageSpec spec;
    spec.body_size = 20000;
    image_ = (dir_ / verup::sim::DefaultImageName(spec)).string();
    verup::sim::WriteImage(image_, spec);
    body_ = verup::sim::MakeImageBody(spec);
  }
  void cleanupTestCase() { std::filesystem::remove_all(dir_); }

  void wholeUpdateCompletesAndTheProgramEnds() {
    const auto body_out = dir_ / "body.bin";
    const auto lines_out = dir_ / "lines.bin";
    // The pause between the erase and the transfer prompt is widened: a poll tick delayed by a
    // slow event loop must not find the last marks and the prompt in one buffer.
    ToolProcess sim(VERUP_SIM_TOOL,
                    {"--exit-after-complete", "--prompt-pause", "2000", "--body-out",
                     body_out.string(), "--lines-out", lines_out.string()});
    QVERIFY(!StartSimulator(sim).empty());

    verup::gui::QtUiDispatcher dispatcher;
    const auto port = verup::gui::MakeComPort(dispatcher);
    verup::gui::VerupProgram program(*port);
    Person person;
    QVERIFY(program.Start(image_));
    auto* jikkou = program.Main().findChild<QPushButton*>(QStringLiteral("Bt_jikkou"));
    QVERIFY(jikkou);
    QTimer::singleShot(0, jikkou, &QPushButton::click);

    QCOMPARE(RunLoop(240000), 0);              // the program asked to end after its final box
    QCOMPARE(person.boxes.size(), size_t{2});  // the start-up question and the final box
    QCOMPARE(person.boxes[1].title, QStringLiteral("完了"));
    QCOMPARE(
        person.boxes[1].text,
        QStringLiteral("本機のバージョンアップが完了しました。\n\n\nユーティリティを終了します。"));
    QCOMPARE(sim.Finish(0), 0);  // the simulator saw the whole dialogue and the port closed
    QVERIFY(ReadWhole(body_out) == body_);
    QVERIFY(ReadWhole(lines_out) == CapturedText(verup::sim::BuiltInListing()));
    // The hidden diagnostic log saw the dialogue, from the first command to the settings listing.
    const QString log =
        program.Main().findChild<QPlainTextEdit*>(QStringLiteral("Memo2"))->toPlainText();
    QVERIFY(log.contains(QStringLiteral("ATE0Q0V1\\Q3")));
    QVERIFY(log.contains(QStringLiteral("AT&Vset")));
  }

  void silentAdapterTimesOutAndTheWindowIsUsableAgain() {
    ToolProcess sim(VERUP_SIM_TOOL, {"--no-echo", "--silent", "first-command"});
    QVERIFY(!StartSimulator(sim).empty());

    verup::gui::QtUiDispatcher dispatcher;
    const auto port = verup::gui::MakeComPort(dispatcher);
    verup::gui::VerupProgram program(*port);
    Person person;
    bool enabled_after_box = false;
    person.after_box = [&](const Person::Box& box) {
      if (box.title != QStringLiteral("エラー")) return;
      enabled_after_box = program.Main().isEnabled();
      QCoreApplication::exit(7);
    };
    QVERIFY(program.Start(image_));
    auto* jikkou = program.Main().findChild<QPushButton*>(QStringLiteral("Bt_jikkou"));
    QTimer::singleShot(0, jikkou, &QPushButton::click);

    QCOMPARE(RunLoop(60000), 7);
    QCOMPARE(person.boxes.size(), size_t{2});
    QCOMPARE(person.boxes[1].text,
             QStringLiteral("TAからの応答がありません。接続を確認し、本機TAの電源を\n"
                            "一度切ってから再度電源を入れて立ち上げ直してください。"));
    QVERIFY(enabled_after_box);
    QVERIFY(!port->Connected());
    QCOMPARE(program.Form().Comm_phase, 0);
    // The first command went out and nothing came back.
    QCOMPARE(program.Main().findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(),
             QStringLiteral("12"));
    QCOMPARE(program.Main().findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(),
             QStringLiteral("0"));
    sim.Finish(SIGTERM);
  }
};

}  // namespace

QTEST_MAIN(UpdateEndToEnd)
#include "update_e2e_test.moc"
