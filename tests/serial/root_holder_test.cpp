// Root is not kept out by TIOCEXCL, and may read every process's descriptors and signal every
// process: the lock file and the scan of /proc must still refuse a port that another program
// holds, whoever that program runs as. Only meaningful as root (as CI runs); skipped otherwise.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "child_process.h"
#include "lock_files.h"
#include "port_fixture.h"
#include "refused_open.h"
#include "serial/tty_device.h"
#include "temp_dir.h"

namespace verup::serial::testing {
namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

class RootHolderTest : public PtyPortTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  }

  // A child that becomes another user, then does `then`.
  static std::function<bool()> AsOtherUser(std::function<bool()> then) {
    return [then = std::move(then)] {
      return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 &&
             ::setuid(kOtherUser) == 0 && then();
    };
  }
};

// What the two checks are there for: root opens a device in exclusive mode all the same.
TEST_F(RootHolderTest, ExclusiveModeAloneLetsRootIn) {
  OpenPort();
  const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << "exclusive mode kept root out: the test shows nothing here";
  if (fd >= 0) ::close(fd);
}

// Another root program opening the port this one holds, the way this program opens a device: it
// is refused with the same lock directory, and with another one, where only the scan of /proc
// can tell.
TEST_F(RootHolderTest, SecondRootProgramIsRefusedByEitherCheck) {
  OpenPort();
  TempDir other_locks;
  const std::string device = pty.SlavePath();
  const std::string same_locks = lock_dir.Path();
  const std::string separate_locks = other_locks.Path();
  for (const std::string& locks : {same_locks, separate_locks}) {
    SCOPED_TRACE(locks == same_locks ? "same lock directory" : "another lock directory");
    ChildProcess second([&] {
      try {
        TtyDevice::OpenPath(device, locks);
      } catch (const verup::EComPort&) {
        return true;  // refused
      }
      return false;
    });
    EXPECT_TRUE(second.Ready()) << "a second root program opened the held port";
  }
  EXPECT_EQ(ReadWhole(LockFileOf(same_locks, device)), PaddedPid(::getpid()));
  EXPECT_TRUE(other_locks.Entries().empty());
}

// A program of another user that has the device open, without any lock: seen through /proc.
TEST_F(RootHolderTest, DeviceOpenByAnotherUsersProgramIsRefused) {
  const std::string device = pty.SlavePath();
  ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  ChildProcess holder(AsOtherUser(
      [&] { return ::geteuid() == kOtherUser && ::open(device.c_str(), O_RDWR | O_NOCTTY) >= 0; }));
  ASSERT_TRUE(holder.Ready());
  port.SetPort("COM1");
  ExpectRefusedCleanly(ui, port);
  EXPECT_TRUE(lock_dir.Entries().empty());
  ASSERT_TRUE(holder.End());
  EXPECT_NO_THROW(port.Open());
}

// A lock file written by another user's program that is still running: root could remove it, and
// signal its owner, but the lock is honoured all the same.
TEST_F(RootHolderTest, LockOfAnotherUsersLiveProgramIsHonoured) {
  const std::string lock_file = LockFileOf(lock_dir.Path(), pty.SlavePath());
  ChildProcess owner(AsOtherUser([] { return ::geteuid() == kOtherUser; }));
  ASSERT_TRUE(owner.Ready());
  WriteWhole(lock_file, PaddedPid(owner.Pid()));
  ASSERT_EQ(::chown(lock_file.c_str(), kOtherUser, kOtherUser), 0);
  port.SetPort("COM1");
  ExpectRefusedCleanly(ui, port);
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(owner.Pid()));
  ASSERT_TRUE(owner.End());
  EXPECT_NO_THROW(port.Open()) << "a lock whose owner is gone must give way";
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
}

}  // namespace
}  // namespace verup::serial::testing
