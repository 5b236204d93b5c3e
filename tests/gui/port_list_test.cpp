// The window's port list: COM1 .. COM9 first, then the machine's USB adapters, found again on
// every drop-down, each with the device it opens and what is there; the chosen cable readable
// in the closed box; the port of the last completed update selected at start; and the details
// of a port that cannot be opened.
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/Verup.h"
#include "gui/com_port_factory.h"
#include "gui/details_box.h"
#include "gui/main_window.h"
#include "gui/port_entry_delegate.h"
#include "gui/port_list.h"
#include "gui/port_memory.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/verup_program.h"
#include "gui_test_support.h"
#include "serial/child_process.h"
#include "serial/port_discovery.h"
#include "serial/port_users.h"
#include "serial/pty_pair.h"
#include "sim/image_maker.h"
#include "support/fake_serial_tree.h"

using verup::gui::MainWindow;
using verup::gui::PortEntryDelegate;
using verup::gui::PortList;
using verup::gui::VerupProgram;
using verup::gui::testing::Find;
using verup::gui::testing::OnNextModal;
using verup::serial::SerialPortInfo;

namespace {

SerialPortInfo Port(const char* device, bool usb, const char* product = "",
                    const char* driver = "ftdi_sio") {
  SerialPortInfo port;
  port.device = device;
  port.usb = usb;
  port.product = product;
  port.driver = driver;
  return port;
}

QStringList Entries(const QComboBox& box) {
  QStringList entries;
  for (int i = 0; i < box.count(); ++i)
    entries << box.itemText(i);
  return entries;
}

const QStringList kComPorts = {"COM1", "COM2", "COM3", "COM4", "COM5",
                               "COM6", "COM7", "COM8", "COM9"};

// What the dropped-down list shows beside an entry, and whether it is greyed.
QString Detail(const QComboBox& box, int row) {
  return box.itemData(row, PortEntryDelegate::kDetailRole).toString();
}

bool Greyed(const QComboBox& box, int row) {
  return box.itemData(row, PortEntryDelegate::kAbsentRole).toBool();
}

// Sets VERUP_COM1 .. VERUP_COM9 for a test and unsets them after it.
class ComMapping {
 public:
  explicit ComMapping(const std::vector<std::string>& devices) {
    for (size_t i = 0; i < devices.size(); ++i)
      qputenv(Variable(i).c_str(), QByteArray::fromStdString(devices[i]));
    count_ = devices.size();
  }
  ~ComMapping() {
    for (size_t i = 0; i < count_; ++i)
      qunsetenv(Variable(i).c_str());
  }
  ComMapping(const ComMapping&) = delete;
  ComMapping& operator=(const ComMapping&) = delete;

 private:
  static std::string Variable(size_t i) { return "VERUP_COM" + std::to_string(i + 1); }
  size_t count_ = 0;
};

struct SeenBox {
  QString text;
  QString details;
};

// Answers the next message box with OK, keeping its text and details.
void AnswerNextBox(SeenBox& seen) {
  OnNextModal([&seen](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen = {box->text(), box->detailedText()};
      box->button(QMessageBox::Ok)->click();
    } else if (auto* details_box = qobject_cast<verup::gui::DetailsBox*>(modal)) {
      seen = {details_box->text(), details_box->detailedText()};
      Find<QPushButton>(*details_box, "Bt_ok")->click();
    }
  });
}

}  // namespace

class PortListTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { verup::gui::RememberPort(""); }

  void adaptersFollowTheNineComPorts() {
    std::vector<SerialPortInfo> machine = {
        Port("/dev/ttyACM0", true, "Arduino Uno", "cdc_acm"),
        Port("/dev/ttyS0", false, "", "serial8250"), Port("/dev/ttyUSB0", true, "FT232R USB UART"),
        Port("/dev/ttyUSB1", true, "", "ch341"),  // no product: its driver describes it
    };
    MainWindow w([&] { return machine; });
    auto* com = Find<QComboBox>(w, "CBox_com");
    QCOMPARE(Entries(*com),
             kComPorts + QStringList({"Arduino Uno (ttyACM0)", "FT232R USB UART (ttyUSB0)",
                                      "ch341 (ttyUSB1)"}));
    QCOMPARE(com->currentText(), QStringLiteral("COM1"));
    // All entries visible when dropped down, as the nine COM ports are.
    QCOMPARE(com->maxVisibleItems(), com->count());
    // An adapter's entry opens its device; a COM entry its name.
    com->setCurrentIndex(10);
    QCOMPARE(w.ComText(), std::string("/dev/ttyUSB0"));
    com->setCurrentIndex(2);
    QCOMPARE(w.ComText(), std::string("COM3"));
  }

  // A machine with one UART (ttyS0), none behind ttyS1 .. ttyS8, and an FTDI cable; COMn opens
  // ttyS(n-1) of that machine, COM2 the cable by its stable name once a person names it so.
  void entriesNameTheDeviceAndWhatIsThere() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    verup::testing::FakeSerialTree tree(std::filesystem::path(dir.path().toStdString()));
    tree.AddUart("ttyS0", 4);  // 16550A
    for (int n = 1; n <= 8; ++n)
      tree.AddUart("ttyS" + std::to_string(n), 0);
    tree.AddUsbSerial("ttyUSB0", "ftdi_sio", 2, {"FTDI", "FT232R USB UART", "A1"});
    const std::string by_id = "usb-FTDI_FT232R_USB_UART_A1-if00-port0";
    tree.AddById(by_id, "ttyUSB0");
    const std::string dev = tree.Dev() + "/";
    std::vector<std::string> devices;
    for (int n = 0; n < 9; ++n)
      devices.push_back(dev + "ttyS" + std::to_string(n));
    const verup::serial::DiscoveryRoots roots{tree.Sys(), tree.Dev()};
    const auto lister = [&] { return verup::serial::DiscoverSerialPorts(roots); };

    {
      ComMapping mapping(devices);
      MainWindow w(lister);
      auto* com = Find<QComboBox>(w, "CBox_com");
      // The names and their order stay; the details are beside them.
      QCOMPARE(Entries(*com), kComPorts + QStringList({"FT232R USB UART (ttyUSB0)"}));
      QCOMPARE(Detail(*com, 0), QString::fromStdString(dev + "ttyS0  16550A"));
      QVERIFY(!Greyed(*com, 0));
      for (int n = 1; n <= 8; ++n) {
        QCOMPARE(Detail(*com, n), QString::fromStdString(devices[n] + "  (なし)"));
        QVERIFY(Greyed(*com, n));
      }
      QCOMPARE(Detail(*com, 9), QString::fromStdString(dev + "ttyUSB0"));
      QVERIFY(!Greyed(*com, 9));
      QCOMPARE(com->itemData(9, Qt::ToolTipRole).toString(),
               QString::fromStdString("FT232R USB UART (ttyUSB0)\n" + dev + "ttyUSB0"));
      // The entries with something behind them are the ports the terminal program lists.
      QStringList present;
      for (int row = 0; row < com->count(); ++row) {
        const QString device = Detail(*com, row).section(QStringLiteral("  "), 0, 0);
        if (!Greyed(*com, row)) present << device;
      }
      QStringList listed;
      for (const SerialPortInfo& port : lister())
        listed << QString::fromStdString(port.device);
      QCOMPARE(present, listed);
      QCOMPARE(w.ComText(), std::string("COM1"));  // the session's name for it, as before

      // Dropped down, every entry is whole with its details.
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      com->showPopup();
      QAbstractItemView* view = com->view();
      QTRY_VERIFY(view->isVisible());
      // Wide enough for the widest name and, in a column beside it, the widest details.
      int names = 0;
      int details = 0;
      for (int row = 0; row < com->count(); ++row) {
        names = std::max(names, view->fontMetrics().horizontalAdvance(com->itemText(row)));
        details = std::max(details, view->fontMetrics().horizontalAdvance(Detail(*com, row)));
      }
      QVERIFY2(view->viewport()->width() > names + details,
               qPrintable(QStringLiteral("%1 <= %2 + %3")
                              .arg(view->viewport()->width())
                              .arg(names)
                              .arg(details)));
      com->hidePopup();
    }

    // COM2 named to the cable by its stable name, COM3 to a pseudo-terminal (the simulator's).
    verup::serial::testing::PtyPair pty;
    devices[1] = tree.Dev() + "/serial/by-id/" + by_id;
    devices[2] = pty.SlavePath();
    ComMapping mapping(devices);
    MainWindow w(lister);
    auto* com = Find<QComboBox>(w, "CBox_com");
    QCOMPARE(Detail(*com, 1), QString::fromStdString(devices[1] + "  FT232R USB UART"));
    QVERIFY(!Greyed(*com, 1));
    QCOMPARE(Detail(*com, 2), QString::fromStdString(devices[2]));
    QVERIFY(!Greyed(*com, 2));
    QVERIFY(Greyed(*com, 3));
  }

  // The chosen cable in the closed box: its device name stays in sight, its whole entry in the
  // box's tool tip.
  void closedBoxShowsTheChosenCable() {
    qunsetenv("VERUP_COM1");  // COM1 opens /dev/ttyS0, which this machine has not
    std::vector<SerialPortInfo> machine = {Port("/dev/ttyUSB0", true, "FT232R USB UART")};
    MainWindow w([&] { return machine; });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* com = static_cast<PortList*>(Find<QComboBox>(w, "CBox_com"));
    com->setCurrentIndex(9);
    QCOMPARE(com->toolTip(), QStringLiteral("FT232R USB UART (ttyUSB0)\n/dev/ttyUSB0"));
    const QString shown = com->ClosedText();
    // Too long for the box: the product's name is shortened, the device name kept.
    const qsizetype cut = shown.indexOf(QChar(0x2026));  // "…"
    QVERIFY2(cut > 0 && QStringLiteral("FT232R USB UART").startsWith(shown.left(cut)) &&
                 shown.mid(cut + 1) == QStringLiteral(" (ttyUSB0)"),
             qPrintable(shown));
    // The box is drawn with that text: the same as a box holding that text alone, which fits.
    QComboBox plain(com->parentWidget());
    plain.setGeometry(com->geometry());
    plain.addItem(shown);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    QCOMPARE(com->grab().toImage(), plain.grab().toImage());
    QStyleOptionComboBox option;
    option.initFrom(com);
    QVERIFY(com->fontMetrics().horizontalAdvance(shown) <
            com->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, com)
                .width());
    // A COM entry is shown as it is named; one with a long Windows name keeps its start.
    machine.push_back(Port("COM5", false, "Bluetooth リンク経由の標準シリアル", "BTHMODEM"));
    com->Refresh();
    com->setCurrentIndex(4);
    QVERIFY2(com->ClosedText().startsWith(QStringLiteral("COM5 (B")) &&
                 com->ClosedText().endsWith(QChar(0x2026)),
             qPrintable(com->ClosedText()));
    com->setCurrentIndex(0);
    QCOMPARE(com->ClosedText(), QStringLiteral("COM1"));
    QCOMPARE(com->toolTip(), QStringLiteral("COM1\n/dev/ttyS0  (なし)"));
  }

  // Windows names every port COMn: COM1 .. COM9 show what is behind them where a port is there,
  // and every port above them is added, whatever its driver; an entry opens its COM name.
  void windowsPortsByTheNamesWindowsGives() {
    std::vector<SerialPortInfo> machine = {
        Port("COM1", false, "通信ポート", "Serial"),
        Port("COM3", true, "USB Serial Port", "FTSER2K"),
        Port("COM5", false, "Bluetooth リンク経由の標準シリアル", "BTHMODEM"),
        Port("COM10", false, "PCI Serial Port", "Serial"),
        Port("COM12", true, "USB-SERIAL CH340", "CH341SER_A64"),
    };
    MainWindow w([&] { return machine; });
    auto* com = Find<QComboBox>(w, "CBox_com");
    QCOMPARE(Entries(*com),
             QStringList({"COM1 (通信ポート)", "COM2", "COM3 (USB Serial Port)", "COM4",
                          "COM5 (Bluetooth リンク経由の標準シリアル)", "COM6", "COM7", "COM8",
                          "COM9", "PCI Serial Port (COM10)", "USB-SERIAL CH340 (COM12)"}));
    QCOMPARE(com->maxVisibleItems(), com->count());
    com->setCurrentIndex(10);
    QCOMPARE(w.ComText(), std::string("COM12"));
    com->setCurrentIndex(2);
    QCOMPARE(w.ComText(), std::string("COM3"));

    // The FTDI cable is unplugged: COM3 is a bare entry again, and still the one chosen.
    machine.erase(machine.begin() + 1);
    com->showPopup();
    QCOMPARE(com->itemText(2), QStringLiteral("COM3"));
    QCOMPARE(w.ComText(), std::string("COM3"));
    com->hidePopup();
    // A port above COM9 is remembered and found again by its name.
    verup::gui::RememberPort("COM12");
    w.SelectRememberedPort();
    QCOMPARE(com->currentText(), QStringLiteral("USB-SERIAL CH340 (COM12)"));
  }

  void dropDownFindsTheAdaptersAgain() {
    std::vector<SerialPortInfo> machine;
    MainWindow w([&] { return machine; });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* com = Find<QComboBox>(w, "CBox_com");
    QCOMPARE(Entries(*com), kComPorts);

    machine = {Port("/dev/ttyUSB0", true, "FT232R USB UART")};  // plugged in
    QCOMPARE(com->count(), 9);                                  // not before the list drops down
    com->showPopup();
    QCOMPARE(Entries(*com), kComPorts + QStringList({"FT232R USB UART (ttyUSB0)"}));
    com->setCurrentIndex(9);
    com->hidePopup();

    // Another adapter comes: the chosen one stays chosen.
    machine.insert(machine.begin(), Port("/dev/ttyACM0", true, "Arduino Uno", "cdc_acm"));
    com->showPopup();
    QCOMPARE(Entries(*com),
             kComPorts + QStringList({"Arduino Uno (ttyACM0)", "FT232R USB UART (ttyUSB0)"}));
    QCOMPARE(w.ComText(), std::string("/dev/ttyUSB0"));
    com->hidePopup();

    // The chosen adapter is unplugged: COM1 again.
    machine.pop_back();
    com->showPopup();
    QCOMPARE(Entries(*com), kComPorts + QStringList({"Arduino Uno (ttyACM0)"}));
    QCOMPARE(w.ComText(), std::string("COM1"));
    com->hidePopup();
  }

  void rememberedPortSelectedWhenPresent_data() {
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<bool>("adapter_present");
    QTest::addColumn<QString>("selected");
    QTest::newRow("adapter present") << "/dev/ttyUSB0" << true << "FT232R USB UART (ttyUSB0)";
    QTest::newRow("adapter gone") << "/dev/ttyUSB0" << false << "COM1";
    QTest::newRow("a COM port") << "COM4" << true << "COM4";
    QTest::newRow("nothing remembered") << "" << true << "COM1";
    // An adapter's text is no port name.
    QTest::newRow("text of an entry") << "FT232R USB UART (ttyUSB0)" << true << "COM1";
  }

  void rememberedPortSelectedWhenPresent() {
    QFETCH(QString, remembered);
    QFETCH(bool, adapter_present);
    QFETCH(QString, selected);
    verup::gui::RememberPort(remembered.toStdString());
    std::vector<SerialPortInfo> machine;
    if (adapter_present) machine.push_back(Port("/dev/ttyUSB0", true, "FT232R USB UART"));
    MainWindow w([&] { return machine; });
    w.SelectCom(0);  // as FormCreate does
    w.SelectRememberedPort();
    QCOMPARE(Find<QComboBox>(w, "CBox_com")->currentText(), selected);
  }

  void completedUpdateRemembersItsPort() {
    std::vector<SerialPortInfo> machine = {Port("/dev/ttyUSB0", true, "FT232R USB UART")};
    {
      MainWindow w([&] { return machine; });
      Find<QComboBox>(w, "CBox_com")->setCurrentIndex(9);
      w.UpdateCompleted();
    }
    QCOMPARE(verup::gui::RememberedPort(), std::string("/dev/ttyUSB0"));
  }

  // The program on the machine's real port, with a fake machine whose adapters cannot be opened.
  void refusedAdapterTellsTheDeviceAndTheReason() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    verup::testing::FakeSerialTree tree(std::filesystem::path(dir.path().toStdString()));
    tree.AddUsbSerial("ttyUSB0", "ftdi_sio", 2, {"FTDI", "FT232R USB UART", "A1"});
    tree.AddUsbSerial("ttyUSB1", "ch341", 3, {nullptr, "USB Serial", nullptr});
    // ttyUSB0 was unplugged after the listing; ttyUSB1 is a line another program holds open.
    std::filesystem::remove(tree.Dev() + "/ttyUSB0");
    verup::serial::testing::PtyPair pty;
    std::filesystem::remove(tree.Dev() + "/ttyUSB1");
    std::filesystem::create_symlink(pty.SlavePath(), tree.Dev() + "/ttyUSB1");
    const std::string slave = pty.SlavePath();
    verup::serial::testing::ChildProcess holder(
        [&] { return ::open(slave.c_str(), O_RDWR | O_NOCTTY) >= 0; });
    QVERIFY(holder.Ready());
    qputenv("VERUP_SYS_ROOT", tree.Sys().c_str());
    qputenv("VERUP_DEV_ROOT", tree.Dev().c_str());
    const std::string image = dir.filePath(QStringLiteral("KX550V201.BIN")).toStdString();
    verup::sim::WriteImage(image, {});

    const struct {
      const char* entry;
      std::string details;
    } cases[] = {
        {"FT232R USB UART (ttyUSB0)",
         "デバイス: " + tree.Dev() + "/ttyUSB0\n理由: ファイルまたはデバイスが見つかりません。"},
        {"USB Serial (ttyUSB1)",
         "デバイス: " + tree.Dev() + "/ttyUSB1\n理由: 他のプログラムが使用中です (プロセス " +
             std::to_string(holder.Pid()) + " " + verup::serial::ProcessName(holder.Pid()) +
             ")。\nそのプログラムを終了してから実行して下さい。"},
    };
    verup::gui::QtUiDispatcher dispatcher;
    const auto port = verup::gui::MakeComPort(dispatcher);
    VerupProgram program(*port);
    SeenBox startup;
    AnswerNextBox(startup);
    QVERIFY(program.Start(image));
    auto* com = Find<QComboBox>(program.Main(), "CBox_com");
    for (const auto& c : cases) {
      com->setCurrentIndex(com->findText(QString::fromUtf8(c.entry)));
      QCOMPARE(com->currentText(), QString::fromUtf8(c.entry));
      SeenBox seen;
      AnswerNextBox(seen);
      Find<QPushButton>(program.Main(), "Bt_jikkou")->click();
      // The box's text begins as it always did; a program that holds the port is named under it,
      // and the details say which device and why.
      QCOMPARE(seen.text.section('\n', 0, 0), QStringLiteral("指定されたポートは使用できません。"));
      const bool held = c.details.find("他のプログラムが使用中") != std::string::npos;
      QCOMPARE(
          seen.text.contains(
              QStringLiteral("ポートは他のプログラムが使用中です (プロセス %1").arg(holder.Pid())),
          held);
      QCOMPARE(seen.details, QString::fromStdString(c.details));
      QVERIFY(program.Main().isEnabled());
    }
    qunsetenv("VERUP_SYS_ROOT");
    qunsetenv("VERUP_DEV_ROOT");
    QVERIFY(holder.End());
  }
};

QTEST_MAIN(PortListTest)
#include "port_list_test.moc"
