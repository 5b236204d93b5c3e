// The UUCP lock file: whose lock keeps the device, which one is removed as stale, what is written
// in its place and when it goes.
#include "serial/port_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/ports.h"
#include "lock_files.h"
#include "temp_dir.h"

namespace verup::serial::testing {
namespace {

using Names = std::vector<std::string>;

// A device file is all the lock looks at; a plain file stands for one.
class PortLockTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteWhole(device, ""); }

  TempDir devices;
  TempDir locks;
  // Both paths are built from the folders above, so they must stay declared after them. The lock's
  // name is "LCK.." followed by the last part of the device's path.
  const std::string device = devices / "ttyVERUP0";
  const std::string lock_file = locks / "LCK..ttyVERUP0";
};

// Whose process id goes into the lock found at the start. kNone goes with kText, where the content
// comes from the case and the id is not used.
enum class Owner { kLive, kGone, kNone };
enum class Format { kPadded, kBare, kBinary, kText };

struct ExistingLockCase {
  const char* what;
  Owner owner;
  Format format;
  const char* text;  // the whole file for kText
  // True when Acquire must replace the lock found, false when it must throw and leave the file as
  // it is.
  bool taken;
};

void PrintTo(const ExistingLockCase& c, std::ostream* os) {
  *os << c.what;
}

// Builds the file another program would have left. Only kText leaves the switch, to return the
// case's own text.
std::string Content(const ExistingLockCase& c, pid_t pid) {
  switch (c.format) {
    case Format::kPadded:
      return PaddedPid(pid);
    case Format::kBare:
      return std::to_string(pid);
    case Format::kBinary: {
      // The fixed width makes the file four raw bytes in the machine's own order: process id 4660,
      // hex 1234, is 34 12 00 00 on a little-endian machine.
      const int32_t binary = pid;
      std::string bytes(sizeof binary, '\0');
      std::memcpy(bytes.data(), &binary, sizeof binary);
      return bytes;
    }
    case Format::kText:
      break;
  }
  return c.text;
}

class ExistingLockTest : public PortLockTest,
                         public ::testing::WithParamInterface<ExistingLockCase> {};

TEST_P(ExistingLockTest, OnlyALockWhoseOwnerIsGoneGivesWay) {
  const ExistingLockCase& c = GetParam();
  // Started for every case but named only by the live ones. It stays in scope until the end of the
  // test, so its process id belongs to a running process while Acquire judges the lock.
  ChildProcess live;
  ASSERT_TRUE(live.Ready());
  const pid_t owner = c.owner == Owner::kLive   ? live.Pid()
                      : c.owner == Owner::kGone ? GonePid()
                                                : 0;
  const std::string content = Content(c, owner);
  WriteWhole(lock_file, content);

  if (!c.taken) {
    // A refusal must leave no trace: the content stays the same byte for byte, and the folder
    // holds no second file.
    EXPECT_THROW(PortLock::Acquire(device, locks.Path()), verup::EComPort);
    EXPECT_EQ(ReadWhole(lock_file), content) << "another's lock was touched";
    EXPECT_EQ(locks.Entries(), Names{"LCK..ttyVERUP0"});
    return;
  }
  PortLock lock = PortLock::Acquire(device, locks.Path());
  EXPECT_EQ(lock.File(), lock_file);
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
  // The mask 07777 drops the file type from st_mode and keeps the permission bits, which must be
  // exactly 0644.
  struct stat info {};
  ASSERT_EQ(::stat(lock_file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u) << "others must be able to read the owner";
  EXPECT_EQ(locks.Entries(), Names{"LCK..ttyVERUP0"}) << "a temporary file was left";
  lock.Release();
  EXPECT_EQ(ReadWhole(lock_file), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, ExistingLockTest,
    ::testing::Values(
        ExistingLockCase{"live owner in ten columns", Owner::kLive, Format::kPadded, "", false},
        ExistingLockCase{"live owner in bare digits", Owner::kLive, Format::kBare, "", false},
        ExistingLockCase{"live owner as a binary int", Owner::kLive, Format::kBinary, "", false},
        ExistingLockCase{"gone owner in ten columns", Owner::kGone, Format::kPadded, "", true},
        ExistingLockCase{"gone owner in bare digits", Owner::kGone, Format::kBare, "", true},
        ExistingLockCase{"gone owner as a binary int", Owner::kGone, Format::kBinary, "", true},
        // Possibly a lock another program is still writing: not ours to remove.
        ExistingLockCase{"empty", Owner::kNone, Format::kText, "", false},
        ExistingLockCase{"no number", Owner::kNone, Format::kText, "modem\n", false},
        ExistingLockCase{"zero", Owner::kNone, Format::kText, "         0\n", false}),
    [](const ::testing::TestParamInfo<ExistingLockCase>& param_info) {
      // GoogleTest accepts no spaces in the names of parameterised tests: "live owner in ten
      // columns" becomes live_owner_in_ten_columns.
      std::string name = param_info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST_F(PortLockTest, NoLockMeansOursIsWrittenAndReleasedOnce) {
  {
    PortLock lock = PortLock::Acquire(device, locks.Path());
    EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
    // From here only moved answers for the file. The next line assigns over the emptied lock,
    // which must not delete it; the end of the block destroys moved, and that does, without a call
    // of Release.
    PortLock moved = std::move(lock);
    lock = PortLock();  // the moved-from lock no longer removes anything
    EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
  }
  EXPECT_EQ(ReadWhole(lock_file), std::nullopt) << "the lock outlived its holder";
  EXPECT_TRUE(locks.Entries().empty());
}

TEST_F(PortLockTest, LeftoverOfThisProcessIsOursButNotTwice) {
  // Written directly, not through Acquire, as if left by an earlier process that had the same id.
  // The file reads the same before both Acquire calls below, yet the first succeeds and the second
  // throws, so its content alone cannot decide: the locks this process holds have to be known as
  // well.
  WriteWhole(lock_file, PaddedPid(::getpid()));
  PortLock first = PortLock::Acquire(device, locks.Path());
  EXPECT_EQ(first.File(), lock_file);
  // Another port of this process must not take it, nor remove it when refused.
  EXPECT_THROW(PortLock::Acquire(device, locks.Path()), verup::EComPort);
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
  first.Release();
  EXPECT_EQ(ReadWhole(lock_file), std::nullopt);
  // Release has to end the claim inside the process too, or this second locking would be refused
  // although the file is gone.
  PortLock again = PortLock::Acquire(device, locks.Path());
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(::getpid()));
}

TEST_F(PortLockTest, ReleaseLeavesALockThatNamesAnotherProcess) {
  ChildProcess other;
  ASSERT_TRUE(other.Ready());
  PortLock lock = PortLock::Acquire(device, locks.Path());
  // The file now names a running process other than this one. Release must compare the owner
  // before it removes the file, or that process would lose its lock.
  WriteWhole(lock_file, PaddedPid(other.Pid()));  // taken over while we held it
  lock.Release();
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(other.Pid()));
}

TEST_F(PortLockTest, SymbolicLinkLocksTheDeviceItNames) {
  ASSERT_EQ(::mkdir((devices / "by-id").c_str(), 0755), 0);
  const std::string link = devices / "by-id/usb-VERUP_Adapter-if00-port0";
  // The target is relative to the link's own folder: from by-id, ../ttyVERUP0 is the device file
  // in devices.
  ASSERT_EQ(::symlink("../ttyVERUP0", link.c_str()), 0);
  {
    PortLock lock = PortLock::Acquire(link, locks.Path());
    // The lock is named after the device, not after the link. Otherwise a program using the link
    // and one using the device path would write different files and both believe they hold it.
    EXPECT_EQ(lock.File(), lock_file);
    EXPECT_EQ(locks.Entries(), Names{"LCK..ttyVERUP0"});
  }
  // The other direction: a lock written under the device's own name also refuses an opening
  // through the link.
  ChildProcess other;
  ASSERT_TRUE(other.Ready());
  WriteWhole(lock_file, PaddedPid(other.Pid()));
  EXPECT_THROW(PortLock::Acquire(link, locks.Path()), verup::EComPort);
}

TEST_F(PortLockTest, MissingLockDirectoryGoesOnWithoutALockFile) {
  const std::string missing = locks / "missing";
  PortLock lock = PortLock::Acquire(device, missing);
  // Acquire does not throw here; the empty file name is how a caller learns that no lock was
  // written. The missing folder is not created either.
  EXPECT_EQ(lock.File(), "");
  EXPECT_TRUE(locks.Entries().empty());
}

TEST_F(PortLockTest, OfProcessesLockingAtOnceOneWins) {
  constexpr int kLockers = 6;
  // A starting gate: the children block reading the pipe, and no byte is ever written. Closing the
  // write end gives them all end of file together, so that they reach Acquire as close to each
  // other as possible.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // A lock local to the lambda would be released when the lambda returns, and a later child could
  // then win as well.
  std::optional<PortLock> held;  // each child's own copy keeps its lock until it exits
  std::vector<std::unique_ptr<ChildProcess>> lockers;
  for (int i = 0; i < kLockers; ++i) {
    lockers.push_back(std::make_unique<ChildProcess>(
        [&] {
          char start;
          (void)!::read(go[0], &start, 1);  // returns when the test closes its end
          try {
            held.emplace(PortLock::Acquire(device, locks.Path()));
            return true;
          } catch (const verup::EComPort&) {
            return false;
          }
        },
        std::vector<int>{go[0]}));
  }
  ::close(go[0]);
  ::close(go[1]);
  // Ready tells which children returned true, that is, got the lock. The count is asserted before
  // winners[0] is read.
  std::vector<pid_t> winners;
  for (const auto& locker : lockers) {
    if (locker->Ready()) winners.push_back(locker->Pid());
  }
  ASSERT_EQ(winners.size(), 1u);
  EXPECT_EQ(ReadWhole(lock_file), PaddedPid(winners[0]));
  // The five that lost must have removed whatever they wrote on the way.
  EXPECT_EQ(locks.Entries(), Names{"LCK..ttyVERUP0"});
}

}  // namespace
}  // namespace verup::serial::testing
