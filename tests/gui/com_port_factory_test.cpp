// The program's serial port: the machine's port, its line events handed to the Qt event loop.
// The port is a pseudo-terminal named by VERUP_COM1.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>
#include <string>

#include "gui/com_port_factory.h"
#include "gui/qt_ui_dispatcher.h"
#include "system/port_guard.h"

using verup::TComPort;
using verup::TComPortEvents;

class ComPortFactoryTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void opensTheNamedDeviceAndHandsEventsToTheEventLoop();
  void holdsThePortAgainstOtherUpdatesUntilClosedForGood();

 private:
  int master_ = -1;
};

void ComPortFactoryTest::init() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  QVERIFY(master_ >= 0);
  QVERIFY(::grantpt(master_) == 0);
  QVERIFY(::unlockpt(master_) == 0);
  qputenv("VERUP_COM1", QByteArray(::ptsname(master_)));
}

void ComPortFactoryTest::cleanup() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  qunsetenv("VERUP_COM1");
}

void ComPortFactoryTest::opensTheNamedDeviceAndHandsEventsToTheEventLoop() {
  verup::gui::QtUiDispatcher dispatcher;
  const std::unique_ptr<TComPort> port = verup::gui::MakeComPort(dispatcher);
  QThread* const ui_thread = QThread::currentThread();
  bool cts_on = false;
  std::string received;
  bool events_on_ui_thread = true;
  port->SetEvents(TComPortEvents{
      [&](int count) {
        events_on_ui_thread = events_on_ui_thread && QThread::currentThread() == ui_thread;
        std::string chunk(static_cast<size_t>(count), '\0');
        chunk.resize(static_cast<size_t>(port->Read(chunk.data(), count)));
        received += chunk;
      },
      [] {},
      [&](bool on) {
        events_on_ui_thread = events_on_ui_thread && QThread::currentThread() == ui_thread;
        cts_on = on;
      },
  });
  port->SetPort("COM1");
  port->SetBaudRate(115200);
  port->Open();
  QVERIFY(port->Connected());
  QTRY_VERIFY(cts_on);  // a pseudo-terminal has no CTS line: it counts as on

  const std::string answer = "\r\nOK\r\n";
  QCOMPARE(::write(master_, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  QTRY_COMPARE(received, answer);
  QVERIFY(events_on_ui_thread);
  port->Close();
  QVERIFY(!port->Connected());
}

// While the window program drives a port, a verup-cli run on that port finds it taken: from the
// first opening, through the closing for the adapter's restart, until it is closed for good. A
// port another update holds is refused before it is opened.
void ComPortFactoryTest::holdsThePortAgainstOtherUpdatesUntilClosedForGood() {
  QTemporaryDir runtime;
  QVERIFY(runtime.isValid());
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  const std::string key = verup::system::PortGuardKey(::ptsname(master_));
  const auto another_update_may_run = [&] { return verup::system::PortGuard(key).Held(); };
  verup::gui::QtUiDispatcher dispatcher;
  const std::unique_ptr<TComPort> port = verup::gui::MakeComPort(dispatcher);
  port->SetEvents(TComPortEvents{[](int) {}, [] {}, [](bool) {}});
  port->SetPort("COM1");
  port->SetBaudRate(115200);

  QVERIFY(another_update_may_run());
  port->Open();
  QVERIFY(!another_update_may_run());
  port->CloseKeepingClaim();
  QVERIFY(!another_update_may_run());
  port->Open();
  port->Close();
  QVERIFY(another_update_may_run());

  {
    const verup::system::PortGuard cli_run(key);
    QVERIFY(cli_run.Held());
    bool refused = false;
    try {
      port->Open();
    } catch (const verup::EPortNotOurs& e) {
      refused = e.Holder() == "verup-cli";
    }
    QVERIFY(refused);
    QVERIFY(!port->Connected());
  }
  port->Open();
  QVERIFY(port->Connected());
  port->Close();
  qunsetenv("XDG_RUNTIME_DIR");
}

QTEST_MAIN(ComPortFactoryTest)
#include "com_port_factory_test.moc"
