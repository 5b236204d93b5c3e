// A USB serial adapter reached from the window's port list, with no VERUP_COMn mapping: the
// machine's sysfs and /dev are a fake tree whose ttyUSB0 is the simulator's pseudo-terminal. A
// whole update chosen from the list completes, and the next start selects that adapter again.
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_rig.h"
#include "sim/image_maker.h"
#include "support/fake_serial_tree.h"
#include "support/tool_process.h"

using verup::e2e::Person;
using verup::e2e::ProgramOnPort;
using verup::testing::FakeSerialTree;
using verup::testing::ToolProcess;

class UsbAdapterE2eTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    dir_ = std::filesystem::temp_directory_path() / ("verup-usb-e2e-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "machine");
    std::filesystem::create_directories(dir_ / "config");
    verup::sim::ImageSpec spec;
    spec.body_size = 4000;
    image_ = (dir_ / verup::sim::DefaultImageName(spec)).string();
    verup::sim::WriteImage(image_, spec);
    for (int n = 1; n <= 9; ++n)
      ::unsetenv(("VERUP_COM" + std::to_string(n)).c_str());
    // The window's settings store is this test's own.
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void cleanupTestCase() { std::filesystem::remove_all(dir_); }

  void updateThroughTheAdapterChosenFromTheList() {
    ToolProcess sim(VERUP_SIM_TOOL, {"--exit-after-complete"});
    const std::string pty = sim.FirstLine();
    QVERIFY(!pty.empty());
    FakeSerialTree tree(dir_ / "machine");
    tree.AddUart("ttyS0", 4);
    tree.AddUsbSerial("ttyUSB0", "ftdi_sio", 2, {"FTDI", "FT232R USB UART", "A50285BI"});
    // The device node is the simulator's line.
    std::filesystem::remove(tree.Dev() + "/ttyUSB0");
    std::filesystem::create_symlink(pty, tree.Dev() + "/ttyUSB0");
    ::setenv("VERUP_SYS_ROOT", tree.Sys().c_str(), 1);
    ::setenv("VERUP_DEV_ROOT", tree.Dev().c_str(), 1);

    {
      Person person;
      ProgramOnPort run(image_);
      QVERIFY(run.started);
      auto* list = run.program.Main().findChild<QComboBox*>(QStringLiteral("CBox_com"));
      QVERIFY(list);
      // Nothing remembered yet: COM1, as the window always started.
      QCOMPARE(list->currentText(), QStringLiteral("COM1"));
      list->showPopup();
      const int adapter = list->findText(QStringLiteral("FT232R USB UART (ttyUSB0)"));
      QCOMPARE(adapter, 9);
      list->setCurrentIndex(adapter);
      list->hidePopup();
      run.PressJikkou();
      QCOMPARE(verup::e2e::RunLoop(std::chrono::minutes(4)), 0);
      QVERIFY(!person.boxes.empty());
      QCOMPARE(person.boxes.back().title, QStringLiteral("完了"));
    }
    QCOMPARE(sim.Finish(0), 0);

    // The next start selects the adapter of the completed update.
    Person person;
    ProgramOnPort again(image_);
    QVERIFY(again.started);
    auto* list = again.program.Main().findChild<QComboBox*>(QStringLiteral("CBox_com"));
    QCOMPARE(list->currentText(), QStringLiteral("FT232R USB UART (ttyUSB0)"));
    QCOMPARE(again.program.Main().ComText(), tree.Dev() + "/ttyUSB0");
  }

 private:
  std::filesystem::path dir_;
  std::string image_;
};

QTEST_MAIN(UsbAdapterE2eTest)
#include "usb_adapter_e2e_test.moc"
