// Whether another process has the device open: by the device itself, whatever name it was
// opened by, and never because of this process's own descriptors.
#include "serial/port_users.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "child_process.h"
#include "lock_files.h"
#include "pty_pair.h"
#include "serial/unique_fd.h"
#include "temp_dir.h"

namespace verup::serial::testing {
namespace {

// child_opens and asked are keys for Path, not paths: the pseudo-terminals and the folder get
// their real names only when the fixture is built.
struct UserCase {
  const char* what;
  const char* child_opens;
  const char* asked;
  bool found;
};

void PrintTo(const UserCase& c, std::ostream* os) {
  *os << c.what;
}

class OtherProcessUsingTest : public ::testing::TestWithParam<UserCase> {
 protected:
  void SetUp() override {
    WriteWhole(files / "a", "a");
    WriteWhole(files / "b", "b");
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), (files / "link").c_str()), 0);
  }
  std::string Path(const std::string& which) const {
    // Built on each call from the members' present paths. A key that is not in the map makes at()
    // throw, so a misspelt case fails instead of opening something else.
    const std::map<std::string, std::string> paths = {{"device", pty.SlavePath()},
                                                      {"link", files / "link"},
                                                      {"other device", other.SlavePath()},
                                                      {"file a", files / "a"},
                                                      {"file b", files / "b"}};
    return paths.at(which);
  }

  PtyPair pty;  // keeps a descriptor on its slave: this process's own must never count
  PtyPair other;
  TempDir files;
};

TEST_P(OtherProcessUsingTest, FindsTheChildHoldingTheSameFile) {
  const UserCase& c = GetParam();
  const std::string opened = Path(c.child_opens);
  // The descriptor is left open on purpose: the child holds the file until it exits. O_NOCTTY
  // keeps the terminal from becoming the controlling terminal of the process that opens it.
  ChildProcess child([&] { return ::open(opened.c_str(), O_RDWR | O_NOCTTY) >= 0; });
  ASSERT_TRUE(child.Ready());
  // Opened after the child was started, so the child cannot have inherited this descriptor and be
  // found because of it.
  const UniqueFd asked(::open(Path(c.asked).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(asked.Valid());

  if (c.found) {
    // Naming some process is not enough; it must be this child. The comparison is with an
    // optional, so an empty answer fails here without being read.
    EXPECT_EQ(OtherProcessUsing(asked.Get()), std::optional<pid_t>(child.Pid()));
  } else {
    EXPECT_EQ(OtherProcessUsing(asked.Get()), std::nullopt);
  }
  ASSERT_TRUE(child.End());
  // The same descriptor is asked again: the answer must follow who holds the file now, not what
  // was found before.
  EXPECT_EQ(OtherProcessUsing(asked.Get()), std::nullopt) << "nobody else holds it now";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, OtherProcessUsingTest,
    ::testing::Values(UserCase{"device by its path", "device", "device", true},
                      UserCase{"device through a symbolic link", "link", "device", true},
                      UserCase{"another device", "other device", "device", false},
                      UserCase{"the same regular file", "file a", "file a", true},
                      UserCase{"another file beside it", "file b", "file a", false}),
    [](const ::testing::TestParamInfo<UserCase>& param_info) {
      // Test names may not contain spaces, so "another device" becomes another_device.
      std::string name = param_info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// A device is the same device under any node, as when a program opened it by another name.
// (Pseudo-terminal slaves open only through their own file system: /dev/full stands in.)
TEST(OtherProcessUsingNodeTest, AnotherNodeOfTheSameDeviceCounts) {
  const UniqueFd full(::open("/dev/full", O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(full.Valid());
  // Such a process could be reported in place of the child, and the last check would then fail for
  // no fault of the search.
  if (OtherProcessUsing(full.Get())) GTEST_SKIP() << "another process holds /dev/full already";
  struct stat device {};
  ASSERT_EQ(::fstat(full.Get(), &device), 0);
  TempDir dir;
  const std::string node = dir / "full";
  // st_rdev is the number of the device the node stands for, while st_dev would be that of the
  // file system holding it. Making a device node needs a privilege that an ordinary user lacks.
  if (::mknod(node.c_str(), S_IFCHR | 0600, device.st_rdev) != 0) {
    GTEST_SKIP() << "device nodes cannot be made here";
  }
  // A file system mounted with nodev lets a node be made but not opened. The temporary descriptor
  // closes at the end of the condition, before the child starts.
  if (!UniqueFd(::open(node.c_str(), O_RDWR | O_CLOEXEC)).Valid()) {
    GTEST_SKIP() << "device nodes cannot be opened here";
  }
  ChildProcess child([&] { return ::open(node.c_str(), O_RDWR) >= 0; });
  ASSERT_TRUE(child.Ready());
  // The two nodes are different files in different folders; only the device number connects them,
  // so a comparison by path or inode would find nobody.
  EXPECT_EQ(OtherProcessUsing(full.Get()), std::optional<pid_t>(child.Pid()));
}

}  // namespace
}  // namespace verup::serial::testing
