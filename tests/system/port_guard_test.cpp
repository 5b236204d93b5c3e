// The lock of one update per port: one port, whatever name leads to it, is held once; other ports
// are held side by side; the lock goes with its holder, also when the holder dies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "system/port_guard.h"

namespace verup::system {
namespace {

class PortGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/port_guard_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    runtime_ = root_ / "runtime";
    std::filesystem::create_directory(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // Two devices, and a stable name leading to the first, as /dev/serial/by-id has them.
    std::filesystem::create_directories(root_ / "dev/serial/by-id");
    std::ofstream(root_ / "dev/ttyUSB0").put('\0');
    std::ofstream(root_ / "dev/ttyUSB1").put('\0');
    std::filesystem::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-FTDI_A1");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

  std::filesystem::path root_;
  std::filesystem::path runtime_;
};

TEST_F(PortGuardTest, OnePortUnderTwoNamesIsHeldOnce) {
  EXPECT_EQ(PortGuardKey(Dev("serial/by-id/usb-FTDI_A1")), PortGuardKey(Dev("ttyUSB0")));
  const PortGuard first(PortGuardKey(Dev("ttyUSB0")));
  ASSERT_TRUE(first.Held());
  const PortGuard second(PortGuardKey(Dev("serial/by-id/usb-FTDI_A1")));
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(second.AnotherUpdateRuns());
}

TEST_F(PortGuardTest, DifferentPortsAreHeldSideBySide) {
  const PortGuard usb0(PortGuardKey(Dev("ttyUSB0")));
  const PortGuard usb1(PortGuardKey(Dev("ttyUSB1")));
  // A name that leads nowhere is a port of its own too.
  const PortGuard absent(PortGuardKey(Dev("ttyUSB9")));
  EXPECT_TRUE(usb0.Held());
  EXPECT_TRUE(usb1.Held());
  EXPECT_TRUE(absent.Held());
  EXPECT_FALSE(usb1.AnotherUpdateRuns());
}

TEST_F(PortGuardTest, ReleasedWithItsHolderAlsoWhenTheHolderDies) {
  const std::string key = PortGuardKey(Dev("ttyUSB0"));
  {
    const PortGuard first(key);
    ASSERT_TRUE(first.Held());
  }
  EXPECT_TRUE(PortGuard(key).Held());

  // A holder that dies without running any destructor leaves nothing that keeps the port.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const PortGuard held(key);
    const char answer = held.Held() ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_TRUE(PortGuard(key).AnotherUpdateRuns());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(PortGuard(key).Held());
}

// The lock's file name comes from a hash of the key: a key with path parts in it stays a name in
// the private directory.
TEST_F(PortGuardTest, LockFileIsNamedByHashInThePrivateDirectory) {
  const PortGuard odd("/../../etc/evil name\n");
  ASSERT_TRUE(odd.Held());
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
    ++files;
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-."), std::string::npos)
        << name;
    EXPECT_NE(name.find("-port-" + PortGuardHash("/../../etc/evil name\n") + ".lock"),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(files, 1);
  EXPECT_NE(PortGuardHash("/dev/ttyUSB0"), PortGuardHash("/dev/ttyUSB1"));
}

}  // namespace
}  // namespace verup::system
