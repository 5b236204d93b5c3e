// Closing, destroying and losing the device while events are on their way; writes that stall.
#include <memory>
#include <string>
#include <thread>

#include "win32_port_fixture.h"

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;

// Holds the watcher in the hand-over of a first batch (bytes "a"), then lets bytes "b" and a
// fall of CTS happen, so that the next batch carries bytes and a CTS change.
void HoldABatchThenQueueBytesAndCts(QueueDispatcher& ui, sim::LineModel& line) {
  line.SendToHost("a");
  ASSERT_TRUE(ui.WaitForPosted());
  line.SendToHost("b");
  line.SetCts(false);
  std::this_thread::sleep_for(milliseconds(50));
}

TEST_F(Win32PortTest, CloseDropsTheBatchHandedOverAndReopeningIgnoresIt) {
  recorder.Attach(port);
  OpenAndSettle();
  ASSERT_EQ(Write("AT\r"), "AT\r");
  ASSERT_TRUE(ui.WaitForPosted());  // the watcher now waits for this batch to be handled
  port.Close();                     // the queue cannot run inside Close: it must not wait for it
  EXPECT_FALSE(port.Connected());
  ui.RunFor(milliseconds(100));
  EXPECT_TRUE(recorder.Events().empty()) << "an event after Close";

  // A batch of the closed opening still queued when the port opens again does nothing.
  OpenAndSettle();
  ASSERT_EQ(Write("AT\r"), "AT\r");
  ASSERT_TRUE(ui.WaitForPosted());
  port.Close();
  OpenAndSettle();
  ui.RunFor(milliseconds(100));
  EXPECT_TRUE(recorder.Events().empty()) << "a batch of the closed opening ran";
  line.SendToHost("y");
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Received() == "y"; }));
}

TEST_F(Win32PortTest, HandlerThatClosesEndsItsBatch) {
  OpenAndSettle();
  int rx = 0;
  int cts = 0;
  TComPortEvents events;
  events.OnRxChar = [&](int count) {
    std::string chunk(static_cast<size_t>(count), '\0');
    port.Read(chunk.data(), count);
    if (++rx == 2) port.Close();
  };
  events.OnCTSChange = [&](bool) { ++cts; };
  port.SetEvents(events);
  HoldABatchThenQueueBytesAndCts(ui, line);
  ASSERT_TRUE(ui.RunUntil([&] { return rx == 2; }));
  ui.RunFor(milliseconds(100));
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(cts, 0) << "the rest of the batch ran after Close";
}

TEST_F(Win32PortTest, HandlerThatDestroysThePortEndsItsBatch) {
  auto owned = std::make_unique<Win32ComPort>(ui, driver);
  owned->SetPort("COM1");
  owned->Open();
  int rx = 0;
  int cts = 0;
  TComPortEvents events;
  events.OnRxChar = [&](int count) {
    std::string chunk(static_cast<size_t>(count), '\0');
    owned->Read(chunk.data(), count);
    if (++rx == 2) owned.reset();
  };
  events.OnCTSChange = [&](bool) { ++cts; };
  owned->SetEvents(events);
  HoldABatchThenQueueBytesAndCts(ui, line);
  ASSERT_TRUE(ui.RunUntil([&] { return owned == nullptr; }));
  ui.RunFor(milliseconds(100));
  EXPECT_EQ(cts, 0);
  EXPECT_EQ(driver.OpenDevices(), 0);
}

TEST(Win32ComPortLifetime, BatchQueuedPastTheDestructionDoesNothing) {
  QueueDispatcher ui;
  sim::LineModel line(sim::LineSettings::Uart(16), FarSide::Maker());
  LineCommDriver driver;
  driver.Attach("COM1", line);
  EventRecorder recorder(ui);
  auto port = std::make_unique<Win32ComPort>(ui, driver);
  recorder.Attach(*port);
  port->SetPort("COM1");
  port->Open();
  line.SendToHost("OK");
  ASSERT_TRUE(ui.WaitForPosted());
  port.reset();
  ui.RunFor(milliseconds(100));
  EXPECT_TRUE(recorder.Events().empty());
  EXPECT_EQ(driver.OpenDevices(), 0);
}

TEST_F(Win32PortTest, VanishedDeviceEndsTheWatcherAndRefusesWrites) {
  recorder.Attach(port);
  OpenAndSettle();
  line.Vanish();
  EXPECT_TRUE(ui.RunUntil([&] {
    try {
      Write("AT\r");
      return false;
    } catch (const verup::EComPort&) {
      return true;
    }
  })) << "writes go on after the device went";
  line.SendToHost("late");  // nobody listens any more
  ui.RunFor(milliseconds(100));
  EXPECT_TRUE(recorder.Events().empty());
  char buf[4];
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);

  EXPECT_TRUE(port.Connected());
  port.Close();
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(driver.OpenDevices(), 0);
  EXPECT_THROW(port.Open(), verup::EComPort);
}

// A modem status that fails while open is a device gone wrong: the watcher ends as for a lost one.
TEST_F(Win32PortTest, AFailingModemQueryWhileOpenEndsThePort) {
  recorder.Attach(port);
  OpenAndSettle();
  line.SetModemQueryFails(true);
  line.SetCts(false);  // the watcher looks at the lines and fails
  EXPECT_EQ(port.LineCts(), std::nullopt);
  EXPECT_TRUE(ui.RunUntil([&] {
    try {
      Write("AT\r");
      return false;
    } catch (const verup::EComPort&) {
      return true;
    }
  }));
  EXPECT_EQ(recorder.Count(LineEvent::kCts), 0);
}

// The transfer that wrote a block waits for its transmit-empty; a device pulled out meanwhile
// gives it one last event, and the next write learns that the port is gone.
TEST_F(Win32PortTest, WriteAwaitingItsDrainGetsOneLastTransmitEmptyThenTheRefusal) {
  recorder.Attach(port);
  OpenAndSettle();
  line.SetCts(false);
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) == 1; }));
  const std::string block(40, 'b');  // more than the UART's FIFO takes
  ASSERT_EQ(Write(block), block);
  ui.RunFor(milliseconds(50));
  ASSERT_EQ(recorder.Count(LineEvent::kTxEmpty), 0) << "the held output drained";

  line.Vanish();
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) > 0; }))
      << "the write is left waiting for its drain";
  ui.RunFor(milliseconds(50));
  EXPECT_EQ(recorder.Count(LineEvent::kTxEmpty), 1);
  EXPECT_THROW(Write("next"), verup::EComPort);
}

// A driver whose queue is full holds the write; at its time limit (100 ms a byte + 1000 ms) the
// write ends with the bytes that went in.
class StalledWriteTest : public Win32PortTest {
 protected:
  static sim::LineSettings SmallQueue() {
    sim::LineSettings settings = sim::LineSettings::Uart(0);
    settings.queue_limit = 4;
    return settings;
  }
  StalledWriteTest() : Win32PortTest({}, SmallQueue()) {}
};

TEST_F(StalledWriteTest, WriteIntoAHeldLineReturnsShort) {
  recorder.Attach(port);
  OpenAndSettle();
  line.SetCts(false);
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) == 1; }));
  EXPECT_EQ(Write("ABCDEF"), "ABCD");
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(port.StateFlags() & verup::fCtlHold, verup::fCtlHold);

  line.SetCts(true);
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 1; }));
  EXPECT_TRUE(ui.RunUntil([&] { return FarSideReceived(line) == "ABCD"; }))
      << FarSideReceived(line);
  EXPECT_EQ(Write("EF"), "EF") << "the port is usable after a short write";
}

TEST_F(Win32PortTest, ClosedPortRefusesWritesAndReadsNothing) {
  recorder.Attach(port);
  char buf[4];
  EXPECT_THROW(Write("AT\r"), verup::EComPort);
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);
  EXPECT_NO_THROW(port.ClearBuffer(true, true));
  EXPECT_EQ(port.StateFlags(), 0u);
  EXPECT_EQ(port.LineCts(), std::nullopt);

  OpenAndSettle();
  line.SendToHost("late");
  port.Close();
  EXPECT_THROW(Write("AT\r"), verup::EComPort);
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);
}

}  // namespace
}  // namespace verup::serial::testing
