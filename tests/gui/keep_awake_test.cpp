// The window program keeps the machine awake while the session asks it to: logind's lock held
// from SetKeepAwake(true) to SetKeepAwake(false), against a stand-in of logind on a private bus.
#include <QtTest>
#include <chrono>
#include <cstdlib>

#include "gui/main_window.h"
#include "logind_stand_in.h"

using verup::system::testing::LogindStandIn;

class KeepAwakeTest : public QObject {
  Q_OBJECT

 private slots:
  void lockHeldWhileTheSessionAsks() {
    LogindStandIn logind;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray::fromStdString(logind.Address()));
    verup::gui::MainWindow window([] { return std::vector<verup::serial::SerialPortInfo>{}; });
    QCOMPARE(logind.Held(), 0);
    window.SetKeepAwake(true);
    QCOMPARE(logind.Held(), 1);
    QCOMPARE(logind.Calls().size(), size_t{1});
    QCOMPARE(logind.Calls()[0].mode, std::string("block"));
    window.SetKeepAwake(false);
    QVERIFY(logind.WaitUntilHeld(0, std::chrono::milliseconds(5000)));
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
};

QTEST_MAIN(KeepAwakeTest)
#include "keep_awake_test.moc"
