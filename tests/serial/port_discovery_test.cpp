/*
 * Builds a fake /sys and /dev in a temporary folder, runs the port discovery on it and compares
 * the listing with a table, field by field. The fixture's constructor lays out one common machine;
 * a test that needs more adds its own ports or links first and then calls Discover, which runs a
 * new discovery on each call. The later tests use no such tree: they hand names, port records or
 * pairs of Windows device path and COM name straight to the ordering, description, single-USB-port
 * and port-map functions.
 */
#include "serial/port_discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/fake_serial_tree.h"
#include "temp_dir.h"

namespace verup::serial {
namespace {

using verup::serial::testing::TempDir;
using verup::testing::FakeSerialTree;

struct Expected {
  const char* name;
  const char* driver;
  bool usb;
  const char* manufacturer;
  const char* product;
  const char* serial_number;
  const char* by_id;  // relative to the tree's /dev; "" for none
};

// One machine with each kind of port the listing must tell apart.
class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() : tree_(dir_.Path()) {
    tree_.AddUsbSerial("ttyUSB0", "ftdi_sio", 2, {"FTDI", "FT232R USB UART", "A50285BI"});
    // A cheap adapter gives no serial number and no manufacturer.
    tree_.AddUsbSerial("ttyUSB1", "ch341", 3, {nullptr, "USB Serial", nullptr});
    tree_.AddAcm("ttyACM0", 4, {"Arduino (www.arduino.cc)", "Arduino Uno", "7503330333135"});
    tree_.AddUart("ttyS0", 4);  // a 16550A
    tree_.AddUart("ttyS1", 0);  // nothing at its address
    // These two are expected under the driver name "serial", where ttyS0 gives "serial8250". As
    // with ttyS1, the one of type 0 must not be listed.
    tree_.AddUartOnSerialBase("ttyS4", 4);
    tree_.AddUartOnSerialBase("ttyS5", 0);
    // Terminals with no serial hardware behind them; neither may appear in the listing.
    tree_.AddVirtual("tty0");
    tree_.AddVirtual("ptmx");
    // Only two of the three USB ports get a link, so ttyUSB1 also covers a port whose by_id stays
    // empty.
    tree_.AddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    tree_.AddById("usb-Arduino__www.arduino.cc__Arduino_Uno_7503330333135-if00", "ttyACM0");
  }

  std::vector<SerialPortInfo> Discover() const {
    return DiscoverSerialPorts({tree_.Sys(), tree_.Dev()});
  }

  // Must stay declared before tree_, which is built from this folder's path: members are
  // initialised in the order of their declaration.
  TempDir dir_;
  FakeSerialTree tree_;
};

TEST_F(DiscoveryTest, ListsRealPortsInNameOrderWithTheirUsbNames) {
  // Five of the constructor's nine entries: ttyS1, ttyS5, tty0 and ptmx are left out. A USB text
  // the adapter does not give is expected as an empty string, not as a missing entry.
  const Expected expected[] = {
      {"ttyACM0", "cdc_acm", true, "Arduino (www.arduino.cc)", "Arduino Uno", "7503330333135",
       "serial/by-id/usb-Arduino__www.arduino.cc__Arduino_Uno_7503330333135-if00"},
      {"ttyS0", "serial8250", false, "", "16550A", "", ""},
      {"ttyS4", "serial", false, "", "16550A", "", ""},
      {"ttyUSB0", "ftdi_sio", true, "FTDI", "FT232R USB UART", "A50285BI",
       "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
      {"ttyUSB1", "ch341", true, "", "USB Serial", "", ""},
  };
  const std::vector<SerialPortInfo> ports = Discover();
  // Stops the test on a wrong count, because the loop below indexes the table by the number of
  // ports found.
  ASSERT_EQ(ports.size(), std::size(expected));
  for (size_t i = 0; i < ports.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(ports[i].device, tree_.Dev() + "/" + e.name);
    EXPECT_EQ(ports[i].driver, e.driver);
    EXPECT_EQ(ports[i].usb, e.usb);
    EXPECT_EQ(ports[i].manufacturer, e.manufacturer);
    EXPECT_EQ(ports[i].product, e.product);
    EXPECT_EQ(ports[i].serial_number, e.serial_number);
    // The table holds the link relative to /dev because the temporary folder is known only at run
    // time. A port without a link must give an empty string, not the bare /dev path.
    EXPECT_EQ(ports[i].by_id, *e.by_id == 0 ? std::string() : tree_.Dev() + "/" + e.by_id);
  }
}

// The kernel's UART types by number: the known ones by their names, any other one left to the
// driver's name.
TEST_F(DiscoveryTest, AUartIsDescribedAsTheChipTheKernelFound) {
  tree_.AddUart("ttyS2", 1);
  tree_.AddUart("ttyS3", 14);
  tree_.AddUart("ttyS6", 83);
  std::map<std::string, std::string> described;
  for (const SerialPortInfo& port : Discover())
    described[port.device] = PortDescription(port);
  // Looking up a port that was not listed yields an empty string here, so a missing port fails
  // these checks too.
  EXPECT_EQ(described[tree_.Dev() + "/ttyS0"], "16550A");
  EXPECT_EQ(described[tree_.Dev() + "/ttyS2"], "8250");
  EXPECT_EQ(described[tree_.Dev() + "/ttyS3"], "NS16550A");
  EXPECT_EQ(described[tree_.Dev() + "/ttyS6"], "serial8250");
}

TEST_F(DiscoveryTest, ByIdLinkToAnotherFolderIsNotTakenForTheDevice) {
  // A link to a node elsewhere that happens to share the device's name.
  tree_.AddById("usb-Other_Thing-if00", "../elsewhere/ttyUSB1");
  // The constructor gave ttyUSB1 no link, so the foreign one is the only candidate. Matching by
  // the last part of the link's target alone would report it.
  for (const SerialPortInfo& port : Discover()) {
    if (DeviceBaseName(port.device) == "ttyUSB1") {
      EXPECT_EQ(port.by_id, "");
    }
  }
}

TEST(DiscoveryRoots, MissingTreesListNothing) {
  TempDir dir;
  // Folders that do not exist count as a machine without ports: an empty list, not an exception.
  EXPECT_TRUE(DiscoverSerialPorts({dir / "no-sys", dir / "no-dev"}).empty());
}

TEST(DeviceNameLessTest, OrdersByStemThenNumber) {
  // Plain text order would put ttyUSB10 before ttyUSB2, as '1' sorts before '2'. The last pair has
  // numbers too long for a 64-bit integer: cut to the same largest value they would tie, and the
  // text would then wrongly put the '9' after the '1'.
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"ttyUSB2", "ttyUSB10", true},
      {"ttyUSB10", "ttyUSB2", false},
      {"ttyACM9", "ttyS0", true},
      {"ttyS0", "ttyUSB0", true},
      {"ttyUSB1", "ttyUSB1", false},
      {"COM3", "COM12", true},
      {"ttyUSB01", "ttyUSB1", true},  // same number: the text decides, so the order is total
      {"ttyUSB99999999999999999999", "ttyUSB100000000000000000000", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

TEST(PortDescriptionTest, ProductElseManufacturerElseDriver) {
  const struct {
    const char* driver;
    const char* manufacturer;
    const char* product;
    const char* description;
  } cases[] = {
      {"ftdi_sio", "FTDI", "FT232R USB UART", "FT232R USB UART"},
      {"pl2303", "Prolific", "", "Prolific"},
      {"serial8250", "", "", "serial8250"},
  };
  for (const auto& c : cases) {
    SerialPortInfo port;
    port.driver = c.driver;
    port.manufacturer = c.manufacturer;
    port.product = c.product;
    EXPECT_EQ(PortDescription(port), c.description);
  }
}

TEST(SingleUsbPortTest, OnlyWhenExactlyOne) {
  const auto port = [](const char* device, bool usb) {
    SerialPortInfo info;
    info.device = device;
    info.usb = usb;
    return info;
  };
  // A built-in port neither counts nor hides the USB one: with uart and usb0 the answer is usb0,
  // while usb0 with acm0 is ambiguous and gives null.
  const SerialPortInfo uart = port("/dev/ttyS0", false);
  const SerialPortInfo usb0 = port("/dev/ttyUSB0", true);
  const SerialPortInfo acm0 = port("/dev/ttyACM0", true);
  EXPECT_EQ(SingleUsbPort({}), nullptr);
  EXPECT_EQ(SingleUsbPort({uart}), nullptr);
  EXPECT_EQ(SingleUsbPort({usb0, acm0}), nullptr);
  // A named list, so that its elements are still alive when the returned pointer is followed
  // below.
  const std::vector<SerialPortInfo> one{uart, usb0};
  ASSERT_NE(SingleUsbPort(one), nullptr);
  EXPECT_EQ(SingleUsbPort(one)->device, "/dev/ttyUSB0");
}

TEST(SerialCommMapTest, PortsInNumberOrderWithUsbDriversMarked) {
  // Five pairs go in and four ports come out. The order is by number, COM3 before COM12, whatever
  // the order of the input; VCP and USBSER paths are marked as USB, the Serial and BthModem ones
  // are not.
  const std::vector<SerialPortInfo> ports = PortsOfSerialCommMap({
      {"\\Device\\VCP0", "COM12"},
      {"\\Device\\Serial0", "COM1"},
      {"\\Device\\USBSER000", "COM3"},
      {"\\Device\\BthModem0", "COM4"},
      {"\\Device\\Silabser0", ""},  // no port name: not a port
  });
  const struct {
    const char* device;
    bool usb;
  } expected[] = {{"COM1", false}, {"COM3", true}, {"COM4", false}, {"COM12", true}};
  ASSERT_EQ(ports.size(), std::size(expected));
  for (size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(ports[i].device, expected[i].device);
    EXPECT_EQ(ports[i].usb, expected[i].usb) << expected[i].device;
  }
}

}  // namespace
}  // namespace verup::serial
