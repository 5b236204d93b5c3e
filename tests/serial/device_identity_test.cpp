// Which device a name leads to, from fake sysfs and /dev/serial/by-id trees around a real
// pseudo-terminal, and a reopen refused when the adapter behind the same device number changed.
#include "serial/device_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "lock_files.h"
#include "port_fixture.h"
#include "serial/tty_device.h"
#include "temp_dir.h"

namespace verup::serial::testing {
namespace {

namespace fs = std::filesystem;

// Fake /sys and /dev/serial/by-id trees for the device at `device`.
class FakeTrees {
 public:
  explicit FakeTrees(const std::string& device) : device_(device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) throw std::runtime_error("no device");
    rdev_ = info.st_rdev;
    fs::create_directories(root.Path() + "/sys/dev/char");
    fs::create_directories(root.Path() + "/by-id");
  }

  IdentityRoots Roots() const { return {root / "sys", root / "by-id"}; }
  dev_t Rdev() const { return rdev_; }

  // The tty as sysfs places it: under `parents` (relative to /sys/devices), linked from
  // /sys/dev/char/<major>:<minor>.
  void PlaceTty(const std::string& parents) {
    const std::string tty = root / ("sys/devices/" + parents + "/tty/ttyX0");
    fs::create_directories(tty);
    fs::create_symlink(tty, root / ("sys/dev/char/" + std::to_string(major(rdev_)) + ":" +
                                    std::to_string(minor(rdev_))));
  }
  void Attribute(const std::string& dir, const std::string& name, const std::string& value) {
    WriteWhole(root / ("sys/devices/" + dir + "/" + name), value + "\n");
  }
  void ById(const std::string& name) { fs::create_symlink(device_, root / ("by-id/" + name)); }

  TempDir root;

 private:
  std::string device_;
  dev_t rdev_ = 0;
};

struct IdentityCase {
  const char* what;
  void (*build)(FakeTrees& trees);
  const char* usb;
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
  *os << c.what;
}

void UsbAdapter(FakeTrees& t) {
  t.PlaceTty("pci0/usb1/1-2/1-2:1.0/ttyUSB0");
  t.Attribute("pci0/usb1", "idVendor", "1d6b");  // the root hub above: not the adapter
  t.Attribute("pci0/usb1", "idProduct", "0002");
  t.Attribute("pci0/usb1/1-2", "idVendor", "0403");
  t.Attribute("pci0/usb1/1-2", "idProduct", "6001");
  t.Attribute("pci0/usb1/1-2", "serial", "A1B2C3");
}

class IdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityTest, NamesTheDevice) {
  const IdentityCase& c = GetParam();
  PtyPair pty;
  FakeTrees trees(pty.SlavePath());
  c.build(trees);
  const std::optional<DeviceIdentity> identity = IdentifyDevice(pty.SlavePath(), trees.Roots());
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->device, trees.Rdev());
  EXPECT_EQ(identity->usb, c.usb);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, IdentityTest,
    ::testing::Values(IdentityCase{"usb_with_serial", UsbAdapter, "usb 0403:6001 serial A1B2C3"},
                      IdentityCase{"usb_without_serial",
                                   [](FakeTrees& trees) {
                                     trees.PlaceTty("pci0/usb1/1-3/1-3:1.0/ttyUSB0");
                                     trees.Attribute("pci0/usb1/1-3", "idVendor", "067b");
                                     trees.Attribute("pci0/usb1/1-3", "idProduct", "2303");
                                   },
                                   "usb 067b:2303"},
                      // sysfs tells nothing of USB; the by-id link does.
                      IdentityCase{"by_id_only",
                                   [](FakeTrees& trees) {
                                     trees.PlaceTty("platform/serial8250");
                                     trees.ById("usb-VERUP_Adapter_0042-if00-port0");
                                     trees.ById("usb-VERUP_Adapter_0042-if00-port0-alias");
                                   },
                                   "by-id usb-VERUP_Adapter_0042-if00-port0"},
                      IdentityCase{"built_in_port",
                                   [](FakeTrees& trees) { trees.PlaceTty("platform/serial8250"); },
                                   ""}),
    [](const ::testing::TestParamInfo<IdentityCase>& param_info) {
      return std::string(param_info.param.what);
    });

TEST(IdentityTest, NoCharacterDeviceHasNoIdentity) {
  TempDir dir;
  WriteWhole(dir / "plain", "");
  EXPECT_FALSE(IdentifyDevice(dir / "plain", {}).has_value());
  EXPECT_FALSE(IdentifyDevice(dir / "missing", {}).has_value());
}

// Another adapter plugged in during the restart wait gets the same device number; only its USB
// serial number tells it apart.
TEST(IdentityTest, ReopenRefusesAnotherAdapterWithTheSameDeviceNumber) {
  PtyPair pty;
  ScopedEnv env("VERUP_COM1", pty.SlavePath());
  FakeTrees trees(pty.SlavePath());
  UsbAdapter(trees);
  TempDir locks;
  QueueDispatcher ui;
  PosixComPort port(ui,
                    PosixComPort::ClaimingOpener([&](const std::string& name, PortClaim& claim) {
                      claim.roots = trees.Roots();
                      return TtyDevice::Open(name, locks.Path(), &claim);
                    }));
  port.SetPort("COM1");
  port.Open();
  port.CloseKeepingClaim();

  trees.Attribute("pci0/usb1/1-2", "serial", "Z9Y8X7");
  try {
    port.Open();
    ADD_FAILURE() << "another adapter was opened";
  } catch (const verup::EPortNotOurs& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("Z9Y8X7"), std::string::npos) << what;
    EXPECT_NE(what.find("A1B2C3"), std::string::npos) << what;
  }
  EXPECT_FALSE(port.Connected());

  trees.Attribute("pci0/usb1/1-2", "serial", "A1B2C3");
  EXPECT_NO_THROW(port.Open());
  port.Close();
}

// A converter without a serial number cannot be told from another of its kind: back after the
// restart on another USB port, the same vendor and product at the same device number are taken
// for it; another product is not.
TEST(IdentityTest, ReopenOfAConverterWithoutASerialNumberGoesByVendorAndProduct) {
  PtyPair pty;
  ScopedEnv env("VERUP_COM1", pty.SlavePath());
  FakeTrees trees(pty.SlavePath());
  const auto plug = [&trees](const std::string& usb_port, const std::string& product) {
    fs::remove(trees.root / ("sys/dev/char/" + std::to_string(major(trees.Rdev())) + ":" +
                             std::to_string(minor(trees.Rdev()))));
    trees.PlaceTty("pci0/usb1/" + usb_port + "/" + usb_port + ":1.0/ttyUSB0");
    trees.Attribute("pci0/usb1/" + usb_port, "idVendor", "067b");
    trees.Attribute("pci0/usb1/" + usb_port, "idProduct", product);
  };
  TempDir locks;
  QueueDispatcher ui;
  PosixComPort port(ui,
                    PosixComPort::ClaimingOpener([&](const std::string& name, PortClaim& claim) {
                      claim.roots = trees.Roots();
                      return TtyDevice::Open(name, locks.Path(), &claim);
                    }));
  port.SetPort("COM1");
  plug("1-3", "2303");
  port.Open();
  port.CloseKeepingClaim();

  plug("1-4", "2303");
  EXPECT_NO_THROW(port.Open());
  port.CloseKeepingClaim();

  plug("1-2", "23a3");
  EXPECT_THROW(port.Open(), verup::EPortNotOurs);
  EXPECT_FALSE(port.Connected());
  port.Close();
}

}  // namespace
}  // namespace verup::serial::testing
