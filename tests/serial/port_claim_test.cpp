// A port closed while the adapter restarts stays this program's: its lock file stays, other
// programs are refused, the next opening must reach the same device, and one refused because
// another program took the device names that program. Close ends the claim.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "lock_files.h"
#include "port_fixture.h"
#include "serial/port_lock.h"
#include "serial/port_users.h"
#include "serial/tty_device.h"
#include "temp_dir.h"

namespace verup::serial::testing {
namespace {

// The child's own name, so that the test sees it is the one named.
constexpr const char* kHolderName = "verup-holder";

// In a child process: whether a lock of the device is refused, naming this test's process.
bool LockRefusedNamingParent(const std::string& device, const std::string& lock_dir, pid_t parent) {
  try {
    PortLock taken = PortLock::Acquire(device, lock_dir);
  } catch (const verup::EPortNotOurs& e) {
    return e.Holder().find("(PID " + std::to_string(parent) + ")") != std::string::npos;
  } catch (const verup::EComPort&) {
  }
  return false;
}

TEST_F(PtyPortTest, ClaimKeepsTheLockWhileClosedAndCloseGivesItBack) {
  const std::string device = pty.SlavePath();
  const std::string lock_file = LockFileOf(lock_dir.Path(), device);
  OpenPort();
  port.CloseKeepingClaim();
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid())) << "the lock went with the closing";

  // Another program honouring the lock, and another port of this one, are kept out meanwhile.
  const pid_t self = ::getpid();
  ChildProcess other([&] { return LockRefusedNamingParent(device, lock_dir.Path(), self); });
  EXPECT_TRUE(other.Ready()) << "another program could lock the device";
  PosixComPort second(ui, lock_dir.Path());
  second.SetPort("COM1");
  EXPECT_THROW(second.Open(), verup::EComPort);

  // The reopen takes the port again under the same lock.
  EXPECT_NO_THROW(port.Open());
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
  port.CloseKeepingClaim();
  port.Close();  // the session ends with the port closed: the claim ends all the same
  EXPECT_EQ(ReadWhole(lock_file), std::nullopt);
  EXPECT_NO_THROW(second.Open());
}

TEST_F(PtyPortTest, FailedFirstOpeningLeavesNoClaim) {
  port.SetPort("COM1");
  port.SetBaudRate(9600);  // refused after the device was opened and locked
  EXPECT_THROW(port.Open(), verup::EComPort);
  EXPECT_TRUE(lock_dir.Entries().empty());
}

// How another program comes to hold the device while the port is closed in a restart wait.
enum class Taking { kOpensTheDevice, kReplacesTheLock };

struct TakingCase {
  const char* what;
  Taking taking;
};

void PrintTo(const TakingCase& c, std::ostream* os) {
  *os << c.what;
}

class TakenPortTest : public PtyPortTest, public ::testing::WithParamInterface<TakingCase> {};

TEST_P(TakenPortTest, ReopenIsRefusedNamingTheOtherProgram) {
  const TakingCase& c = GetParam();
  const std::string device = pty.SlavePath();
  const std::string lock_file = LockFileOf(lock_dir.Path(), device);
  OpenPort();
  port.CloseKeepingClaim();
  ChildProcess holder([&] {
    ::prctl(PR_SET_NAME, kHolderName);
    return c.taking != Taking::kOpensTheDevice || ::open(device.c_str(), O_RDWR | O_NOCTTY) >= 0;
  });
  ASSERT_TRUE(holder.Ready());
  // A program that ignores the convention and writes its own lock over ours.
  if (c.taking == Taking::kReplacesTheLock) WriteWhole(lock_file, PaddedPid(holder.Pid()));

  const std::string named =
      std::string(kHolderName) + " (PID " + std::to_string(holder.Pid()) + ")";
  try {
    port.Open();
    ADD_FAILURE() << "the reopen was not refused";
  } catch (const verup::EPortNotOurs& e) {
    EXPECT_EQ(e.Holder(), named);
    EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
  }
  EXPECT_FALSE(port.Connected());
  const std::string expected_lock =
      PaddedPid(c.taking == Taking::kReplacesTheLock ? holder.Pid() : ::getpid());
  EXPECT_EQ(ReadWhole(lock_file), expected_lock) << "the lock changed hands";

  ASSERT_TRUE(holder.End());
  if (c.taking == Taking::kReplacesTheLock) ::unlink(lock_file.c_str());
  EXPECT_NO_THROW(port.Open()) << "still refused once the other program let go";
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
  port.Close();
  EXPECT_EQ(ReadWhole(lock_file), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Takers, TakenPortTest,
                         ::testing::Values(TakingCase{"opens the device", Taking::kOpensTheDevice},
                                           TakingCase{"replaces the lock",
                                                      Taking::kReplacesTheLock}),
                         [](const ::testing::TestParamInfo<TakingCase>& param_info) {
                           std::string name = param_info.param.what;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// The port's name is a link, as /dev/serial/by-id names are; another pseudo-terminal is put
// behind it while the port is closed.
TEST(PortClaimDeviceTest, ReopenThatFindsAnotherDeviceIsRefused) {
  PtyPair first;
  PtyPair other;
  TempDir links;
  TempDir locks;
  const std::string link = links / "usb-VERUP_Adapter-if00-port0";
  ASSERT_EQ(::symlink(first.SlavePath().c_str(), link.c_str()), 0);
  ScopedEnv env("VERUP_COM1", link);
  QueueDispatcher ui;
  PosixComPort port(ui, locks.Path());
  port.SetPort("COM1");
  port.Open();
  port.CloseKeepingClaim();

  const auto point_at = [&](const PtyPair& pty) {
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
  };
  point_at(other);
  try {
    port.Open();
    ADD_FAILURE() << "the other device was opened";
  } catch (const verup::EPortNotOurs& e) {
    EXPECT_TRUE(e.Holder().empty());
    EXPECT_NE(std::string(e.what()).find("another device"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(port.Connected());
  // The first device stays locked; the other one was neither locked nor touched.
  EXPECT_EQ(locks.Entries(), std::vector<std::string>{LockFileOf("", first.SlavePath()).substr(1)});

  // No device at all, as while a USB adapter restarts: refused as missing, not as another one.
  ::unlink(link.c_str());
  try {
    port.Open();
    ADD_FAILURE() << "opened without a device";
  } catch (const verup::EPortNotOurs& e) {
    ADD_FAILURE() << "taken for another device: " << e.what();
  } catch (const verup::EComPort&) {
  }

  point_at(first);
  EXPECT_NO_THROW(port.Open());
  EXPECT_TRUE(port.Connected());
  port.Close();
  EXPECT_TRUE(locks.Entries().empty());
}

// A lock folder that takes no file: the port opens, and says so once, at the first opening.
struct UnwritableCase {
  const char* what;
  bool missing;  // no such folder; else one without write access
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
  *os << c.what;
}

class UnwritableLockDirTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableLockDirTest, OpeningSaysNoLockFileWasWritten) {
  const UnwritableCase& c = GetParam();
  PtyPair pty;
  ScopedEnv env("VERUP_COM1", pty.SlavePath());
  TempDir parent;
  const std::string lock_dir = parent / "locks";
  if (!c.missing) {
    ASSERT_EQ(::mkdir(lock_dir.c_str(), 0555), 0);
    if (::access(lock_dir.c_str(), W_OK) == 0) GTEST_SKIP() << "this user writes anywhere";
  }
  QueueDispatcher ui;
  PosixComPort port(ui, lock_dir);
  port.SetPort("COM1");
  ASSERT_NO_THROW(port.Open());
  const std::string note = port.OpenNote();
  EXPECT_NE(note.find("no lock file"), std::string::npos) << note;
  EXPECT_NE(note.find(lock_dir), std::string::npos) << note;

  port.CloseKeepingClaim();
  port.Open();
  EXPECT_EQ(port.OpenNote(), "") << "said again at a reopen";
  port.Close();
  port.Open();
  EXPECT_EQ(port.OpenNote(), note) << "a new session is not told";
  port.Close();
  ::chmod(lock_dir.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableLockDirTest,
                         ::testing::Values(UnwritableCase{"missing", true},
                                           UnwritableCase{"read_only", false}),
                         [](const ::testing::TestParamInfo<UnwritableCase>& param_info) {
                           return std::string(param_info.param.what);
                         });

TEST_F(PtyPortTest, OpeningWithALockFileSaysNothing) {
  OpenPort();
  EXPECT_EQ(port.OpenNote(), "");
}

}  // namespace
}  // namespace verup::serial::testing
