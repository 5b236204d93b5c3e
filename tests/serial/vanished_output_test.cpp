// A device that goes away while written bytes wait to drain: the transfer that wrote them waits
// for their transmit-empty, so the port gives it one last event and refuses the next write,
// instead of leaving it to wait for a drain that never comes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>

#include "event_recorder.h"
#include "queue_dispatcher.h"
#include "serial/posix_com_port.h"
#include "serial/unique_fd.h"

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;

// A line without modem lines whose output never drains, until the test pulls it out.
class StuckDevice : public SerialDevice {
 public:
  void Configure(int) override {}
  ssize_t Read(char*, size_t) override {
    if (gone_) return 0;
    errno = EAGAIN;
    return -1;
  }
  ssize_t Write(const char*, size_t count) override {
    if (gone_) {
      errno = EIO;
      return -1;
    }
    return static_cast<ssize_t>(count);
  }
  int Wait(const DeviceWait& wait, DeviceReady& ready) override {
    pollfd fds[2] = {{pulled_.Get(), POLLIN, 0}, {wait.wake, POLLIN, 0}};
    int timeout_ms = -1;
    if (wait.timeout) {
      timeout_ms = static_cast<int>(std::chrono::ceil<milliseconds>(*wait.timeout).count());
    }
    const int n = ::poll(fds, wait.wake >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) return -1;
    ready.hangup = gone_;
    ready.input = gone_;
    ready.wake = wait.wake >= 0 && (fds[1].revents & POLLIN) != 0;
    return n;
  }
  int OutputQueued(int& bytes) override {
    bytes = 10;
    return 0;
  }
  int ModemLines(int&) override {
    errno = ENOTTY;
    return -1;
  }
  int RaiseDtr() override {
    errno = ENOTTY;
    return -1;
  }
  int Flush(int) override { return 0; }
  bool ModemWakes() const override { return false; }

  void PullOut() {
    gone_ = true;
    const uint64_t one = 1;
    (void)!::write(pulled_.Get(), &one, sizeof one);
  }

 private:
  std::atomic<bool> gone_{false};
  UniqueFd pulled_{::eventfd(0, EFD_CLOEXEC)};
};

TEST(VanishedOutputTest, WriteAwaitingItsDrainGetsOneLastEventThenTheRefusal) {
  QueueDispatcher ui;
  StuckDevice* device = nullptr;
  PosixComPort port(ui, [&device](const std::string&) {
    auto made = std::make_unique<StuckDevice>();
    device = made.get();
    return made;
  });
  EventRecorder recorder(ui);
  recorder.Attach(port);
  port.SetPort("COM1");
  port.Open();
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) == 1; }));

  ASSERT_EQ(port.Write("block", 5), 5);
  ui.RunFor(milliseconds(50));
  ASSERT_EQ(recorder.Count(LineEvent::kTxEmpty), 0) << "the output never drains";

  device->PullOut();
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) > 0; }))
      << "the write is left waiting for its drain";
  ui.RunFor(milliseconds(50));
  EXPECT_EQ(recorder.Count(LineEvent::kTxEmpty), 1);
  EXPECT_THROW(port.Write("next", 4), verup::EComPort);
  port.Close();
}

}  // namespace
}  // namespace verup::serial::testing
