// A port that another program holds, by its lock file or by having the device open, is refused;
// the port's own lock is taken on opening and given back on closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "lock_files.h"
#include "port_fixture.h"
#include "refused_open.h"
#include "serial/port_users.h"
#include "temp_dir.h"

namespace verup::serial::testing {
namespace {

enum class Hold { kLockFile, kOpenDevice, kOpenThroughLink };

struct HolderCase {
  const char* what;
  Hold hold;
};

void PrintTo(const HolderCase& c, std::ostream* os) {
  *os << c.what;
}

class HeldPortTest : public PtyPortTest, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(HeldPortTest, RefusedWhileTheOtherProgramHoldsIt) {
  const HolderCase& c = GetParam();
  const std::string device = pty.SlavePath();
  const std::string lock_file = LockFileOf(lock_dir.Path(), device);
  TempDir links;
  const std::string link = links / "usb-VERUP_Adapter-if00-port0";
  ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
  // Plain opens, without flock or exclusive mode, as a terminal program or a prober does.
  ChildProcess holder([&] {
    switch (c.hold) {
      case Hold::kLockFile:
        return true;
      case Hold::kOpenDevice:
        return ::open(device.c_str(), O_RDWR | O_NOCTTY) >= 0;
      case Hold::kOpenThroughLink:
        return ::open(link.c_str(), O_RDONLY | O_NOCTTY) >= 0;
    }
    return false;
  });
  ASSERT_TRUE(holder.Ready());
  if (c.hold == Hold::kLockFile) WriteWhole(lock_file, PaddedPid(holder.Pid()));
  const std::vector<std::string> locks_before = lock_dir.Entries();

  recorder.Attach(port);
  port.SetPort("COM1");
  ExpectRefusedCleanly(ui, port);
  EXPECT_TRUE(recorder.Events().empty());
  // The person is told which device and which program holds it.
  try {
    port.Open();
    ADD_FAILURE() << "opened while held";
  } catch (const verup::EComPort& e) {
    EXPECT_EQ(e.Refusal().device, device);
    EXPECT_EQ(e.Refusal().error, EBUSY);
    EXPECT_EQ(e.Refusal().holder, holder.Pid());
    EXPECT_EQ(e.Refusal().holder_name, ProcessName(holder.Pid()));
    EXPECT_FALSE(e.Refusal().holder_name.empty());
  }
  // The other program's lock stays as it was; a lock taken for the refused opening is gone.
  EXPECT_EQ(lock_dir.Entries(), locks_before);
  if (c.hold == Hold::kLockFile) {
    EXPECT_EQ(ReadWhole(lock_file), PaddedPid(holder.Pid()));
  }

  ASSERT_TRUE(holder.End());
  EXPECT_NO_THROW(port.Open()) << "still refused after the other program ended";
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldPortTest,
                         ::testing::Values(HolderCase{"lock file", Hold::kLockFile},
                                           HolderCase{"device open", Hold::kOpenDevice},
                                           HolderCase{"device open through a link",
                                                      Hold::kOpenThroughLink}),
                         [](const ::testing::TestParamInfo<HolderCase>& param_info) {
                           std::string name = param_info.param.what;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// The restart waits close the port and open it again: each opening must find the lock free.
TEST_F(PtyPortTest, EachOpeningTakesTheLockAndClosingGivesItBack) {
  const std::string lock_file = LockFileOf(lock_dir.Path(), pty.SlavePath());
  WriteWhole(lock_file, PaddedPid(GonePid()));  // left by a program that is gone
  ASSERT_GE(pty.Slave(), 0) << "this process's own descriptor on the device must not count";
  for (int opening = 0; opening < 2; ++opening) {
    OpenPort();
    EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
    struct stat info {};
    ASSERT_EQ(::stat(lock_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    port.Close();
    EXPECT_EQ(ReadWhole(lock_file), std::nullopt);
  }
  EXPECT_TRUE(lock_dir.Entries().empty());
}

TEST_F(PtyPortTest, RefusedSecondPortLeavesTheFirstOnesLock) {
  const std::string lock_file = LockFileOf(lock_dir.Path(), pty.SlavePath());
  OpenPort();
  PosixComPort second(ui, lock_dir.Path());
  second.SetPort("COM1");
  ExpectRefusedCleanly(ui, second);
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
  port.Close();
  EXPECT_EQ(ReadWhole(lock_file), std::nullopt);
}

TEST_F(PtyPortTest, PortNamedByALinkLocksTheDevice) {
  TempDir links;
  const std::string link = links / "usb-VERUP_Adapter-if00-port0";
  ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
  ScopedEnv by_link("VERUP_COM1", link);
  OpenPort();
  EXPECT_EQ(
      lock_dir.Entries(),
      std::vector<std::string>{"LCK.." + pty.SlavePath().substr(pty.SlavePath().rfind('/') + 1)});
}

TEST(PosixComPortLockDirTest, OpensWithoutALockDirectory) {
  PtyPair pty;
  ScopedEnv env("VERUP_COM1", pty.SlavePath());
  QueueDispatcher ui;
  TempDir parent;
  PosixComPort port(ui, parent / "missing");
  port.SetPort("COM1");
  EXPECT_NO_THROW(port.Open());
  EXPECT_TRUE(port.Connected());
  EXPECT_TRUE(parent.Entries().empty());
}

}  // namespace
}  // namespace verup::serial::testing
