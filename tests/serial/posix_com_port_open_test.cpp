// Openings that must fail, and leave nothing behind when they do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "port_fixture.h"
#include "process_counts.h"
#include "refused_open.h"
#include "temp_dir.h"

namespace verup::serial::testing {
namespace {

struct RefusedCase {
  const char* what;
  const char* port;
  int bps;
  // The device VERUP_COM1 names: "pty" for a fresh pseudo-terminal, "file" for a regular file.
  const char* device;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.what;
}

class RefusedOpenTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOpenTest, ThrowsAndLeavesNothingOpen) {
  const RefusedCase& c = GetParam();
  PtyPair pty;
  const std::string file = ::testing::TempDir() + "verup_serial_not_a_tty";
  std::ofstream(file) << "plain file";
  const std::string device = std::string(c.device) == "pty"    ? pty.SlavePath()
                             : std::string(c.device) == "file" ? file
                                                               : c.device;
  ScopedEnv env("VERUP_COM1", device);
  QueueDispatcher ui;
  EventRecorder recorder(ui);
  TempDir lock_dir;
  PosixComPort port(ui, lock_dir.Path());
  recorder.Attach(port);
  port.SetPort(c.port);
  port.SetBaudRate(c.bps);
  ExpectRefusedCleanly(ui, port);
  EXPECT_TRUE(recorder.Events().empty());
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedOpenTest,
    ::testing::Values(RefusedCase{"missing device", "COM1", 115200, "/nonexistent/ttyVERUP"},
                      RefusedCase{"not a terminal", "COM1", 115200, "/dev/null"},
                      RefusedCase{"regular file", "COM1", 38400, "file"},
                      RefusedCase{"unsupported speed", "COM1", 9600, "pty"},
                      RefusedCase{"unknown port name", "LPT1", 115200, "pty"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param_info) {
      std::string name = param_info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// What the person is told of a refused opening: the device and the errno behind it.
TEST(RefusalTest, NamesTheDeviceAndTheReason) {
  TempDir dir;
  const std::string file = dir / "not_a_tty";
  std::ofstream(file) << "plain file";
  const struct {
    std::string port;
    std::string device;  // VERUP_COM1
    std::string told_device;
    int error;
  } cases[] = {
      {"COM1", "/nonexistent/ttyVERUP", "/nonexistent/ttyVERUP", ENOENT},
      {"/nonexistent/ttyUSB9", file, "/nonexistent/ttyUSB9", ENOENT},
      {"COM1", file, file, ENOTTY},
      {"LPT1", file, "", 0},
  };
  for (const auto& c : cases) {
    ScopedEnv env("VERUP_COM1", c.device);
    QueueDispatcher ui;
    TempDir lock_dir;
    PosixComPort port(ui, lock_dir.Path());
    port.SetPort(c.port);
    port.SetBaudRate(115200);
    try {
      port.Open();
      ADD_FAILURE() << c.port << " opened";
    } catch (const verup::EComPort& e) {
      EXPECT_EQ(e.Refusal().device, c.told_device) << c.port;
      EXPECT_EQ(e.Refusal().error, c.error) << c.port << ": " << e.what();
      EXPECT_EQ(e.Refusal().holder, 0) << c.port;
    }
  }
}

TEST_F(PtyPortTest, SecondPortOnTheSameDeviceIsRefused) {
  recorder.Attach(port);
  OpenAndSettle();
  PosixComPort second(ui, lock_dir.Path());
  second.SetPort("COM1");
  ExpectRefusedCleanly(ui, second);

  // The refusal took nothing from the holder: still exclusive, still receiving.
  int exclusive = 0;
  ASSERT_EQ(::ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  pty.Send("still here");
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Received() == "still here"; }));
}

TEST_F(PtyPortTest, DeviceHeldByAnotherProcessIsRefused) {
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const std::string path = pty.SlavePath();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // Another program that holds the line the usual ways: a lock and exclusive mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ioctl(fd, TIOCEXCL) == 0;
    const char status = held ? 'y' : 'n';
    (void)!::write(ready[1], &status, 1);
    char wait_for_release;
    (void)!::read(release[0], &wait_for_release, 1);
    ::ioctl(fd, TIOCNXCL);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char status = 0;
  ASSERT_EQ(::read(ready[0], &status, 1), 1);
  ASSERT_EQ(status, 'y');

  port.SetPort("COM1");
  ExpectRefusedCleanly(ui, port);

  ::close(release[1]);
  int exit_status = 0;
  ASSERT_EQ(::waitpid(child, &exit_status, 0), child);
  ::close(ready[0]);
  EXPECT_NO_THROW(port.Open()) << "refused for another reason than the holder";
  EXPECT_TRUE(port.Connected());
}

TEST_F(PtyPortTest, OpenAndCloseLeaveNothingBehind) {
  const size_t fds = OpenFdCount();
  const size_t threads = ThreadCount();
  OpenPort();
  EXPECT_GT(ThreadCount(), threads);
  port.Open();  // already open: nothing changes
  EXPECT_TRUE(port.Connected());
  port.Close();
  port.Close();
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(OpenFdCount(), fds);
  EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace
}  // namespace verup::serial::testing
