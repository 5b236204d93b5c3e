// Closing, destroying and losing the device while events are on their way; writes that stall.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "port_fixture.h"
#include "process_counts.h"
#include "temp_dir.h"

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;

TEST_F(PtyPortTest, CloseDropsTheBatchHandedOverAndReopeningIgnoresIt) {
  recorder.Attach(port);
  pty.Preload("OK");
  OpenPort();
  ASSERT_TRUE(ui.WaitForPosted());  // the watcher now waits for this batch to be handled
  port.Close();                     // the queue cannot run inside Close: it must not wait for it
  EXPECT_FALSE(port.Connected());
  ui.RunFor(milliseconds(100));
  EXPECT_TRUE(recorder.Events().empty()) << "an event after Close";

  // A batch of the closed opening still queued when the port opens again does nothing.
  OpenPort();
  ASSERT_TRUE(ui.WaitForPosted());
  port.Close();
  OpenPort();
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) > 0; }));
  ui.RunFor(milliseconds(100));
  EXPECT_EQ(recorder.Count(LineEvent::kCts), 1);
}

TEST_F(PtyPortTest, HandlerThatClosesEndsItsBatch) {
  verup::TComPortEvents events;
  int rx = 0;
  int cts = 0;
  events.OnRxChar = [&](int) {
    ++rx;
    port.Close();
  };
  events.OnCTSChange = [&](bool) { ++cts; };
  port.SetEvents(events);
  pty.Preload("OK");  // the first batch holds bytes and CTS
  OpenPort();
  ASSERT_TRUE(ui.RunUntil([&] { return rx > 0; }));
  ui.RunFor(milliseconds(100));
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(rx, 1);
  EXPECT_EQ(cts, 0) << "the rest of the batch ran after Close";
}

TEST(PosixComPortLifetime, BatchQueuedPastTheDestructionDoesNothing) {
  PtyPair pty;
  ScopedEnv env("VERUP_COM1", pty.SlavePath());
  QueueDispatcher ui;
  EventRecorder recorder(ui);
  TempDir lock_dir;
  auto port = std::make_unique<PosixComPort>(ui, lock_dir.Path());
  recorder.Attach(*port);
  pty.Preload("OK");
  port->SetPort("COM1");
  port->Open();
  ASSERT_TRUE(ui.WaitForPosted());
  port.reset();
  ui.RunFor(milliseconds(100));
  EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(PtyPortTest, VanishedDeviceEndsTheWatcherAndRefusesWrites) {
  recorder.Attach(port);
  const size_t threads = ThreadCount();
  OpenAndSettle();
  const size_t fds = OpenFdCount();
  const size_t events = recorder.Events().size();

  pty.CloseMaster();
  EXPECT_TRUE(ui.RunUntil([&] { return ThreadCount() == threads; })) << "the watcher goes on";
  ui.RunFor(milliseconds(100));
  EXPECT_EQ(recorder.Events().size(), events);
  EXPECT_THROW(port.Write("AT\r", 3), verup::EComPort);
  char buf[4];
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);

  EXPECT_TRUE(port.Connected());
  port.Close();
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(OpenFdCount(), fds - 3);  // the master, the device and the watcher's wake-up
}

TEST_F(PtyPortTest, WriteIntoAStalledLineReturnsShort) {
  recorder.Attach(port);
  OpenAndSettle();
  // Nobody reads the master: fill the line until the driver takes nothing more.
  ASSERT_EQ(::fcntl(pty.Slave(), F_SETFL, O_NONBLOCK), 0);
  // The kernel moves bytes on to the master's side a little later, so fill until it stays full.
  const std::string block(4096, 'f');
  for (;;) {
    while (::write(pty.Slave(), block.data(), block.size()) > 0) {
    }
    while (::write(pty.Slave(), block.data(), 1) > 0) {
    }
    pollfd room{pty.Slave(), POLLOUT, 0};
    if (::poll(&room, 1, 200) == 0) break;
  }
  EXPECT_EQ(port.Write("X", 1), 0);
  EXPECT_TRUE(port.Connected());
}

TEST_F(PtyPortTest, ClosedPortRefusesWritesAndReadsNothing) {
  recorder.Attach(port);
  char buf[4];
  EXPECT_THROW(port.Write("AT\r", 3), verup::EComPort);
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);
  EXPECT_NO_THROW(port.ClearBuffer(true, true));
  EXPECT_EQ(port.StateFlags(), 0u);

  OpenAndSettle();
  pty.Send("late");
  port.Close();
  EXPECT_THROW(port.Write("AT\r", 3), verup::EComPort);
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);
}

}  // namespace
}  // namespace verup::serial::testing
