// The Windows port over a driver on a line model, where CTS, DTR and the output queue behave as
// on a UART or a USB adapter: the watcher, its hand-off and the line events, in real time.
// Nothing here asserts a time; the limits only keep a broken port from hanging the run.
#include <string>

#include "line_test_name.h"
#include "win32_port_fixture.h"

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;

class Win32LinePortTest : public Win32PortTest,
                          public ::testing::WithParamInterface<sim::LineSettings> {
 protected:
  Win32LinePortTest() : Win32PortTest({}, GetParam()) {}
};

TEST_P(Win32LinePortTest, DtrIsRaisedWhileOpen) {
  EXPECT_FALSE(line.Dtr());
  OpenPort();
  EXPECT_TRUE(line.Dtr());
  EXPECT_EQ(port.LineCts(), std::optional<bool>(true));
  port.Close();
  EXPECT_FALSE(line.Dtr());
}

TEST_P(Win32LinePortTest, CtsOffHoldsTheOutputUntilItRises) {
  recorder.Attach(port);
  OpenPort(38400);
  line.SetCts(false);
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) == 1; }));
  EXPECT_EQ(recorder.Events().back().value, 0);
  EXPECT_EQ(port.LineCts(), std::optional<bool>(false));

  const std::string bytes = "held back by CTS, longer than a FIFO\r\n\x01\xff";
  ASSERT_EQ(Write(bytes), bytes);
  // A USB adapter's chip holds the bytes, not the driver's queue: only a UART shows them held.
  // The driver's queue of a USB adapter empties into the chip at its next frame, so a watcher
  // that looks after that frame may rightly report transmit-empty while the bytes wait in the chip.
  const bool uart = GetParam().kind == sim::LineSettings::Kind::Uart;
  if (uart) {
    EXPECT_EQ(port.StateFlags() & fCtlHold, fCtlHold);
  }
  ui.RunFor(milliseconds(100));
  EXPECT_EQ(FarSideReceived(line), "");
  if (uart) {
    EXPECT_EQ(recorder.Count(LineEvent::kTxEmpty), 0);
  } else {
    EXPECT_LE(recorder.Count(LineEvent::kTxEmpty), 1);
  }

  line.SetCts(true);
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 1; }));
  ASSERT_TRUE(ui.RunUntil([&] { return FarSideReceived(line) == bytes; }));
  EXPECT_EQ(recorder.Count(LineEvent::kCts), 2);
  EXPECT_EQ(port.StateFlags() & fCtlHold, 0u);
}

TEST_P(Win32LinePortTest, ReceivedBytesArriveWithoutNul) {
  recorder.Attach(port);
  OpenPort();
  line.SendToHost(std::string("OK\0\r\n", 5));
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Received().size() == 4; }));
  EXPECT_EQ(recorder.Received(), "OK\r\n");
}

TEST_P(Win32LinePortTest, WatcherSleepsWhileNothingHappens) {
  recorder.Attach(port);
  OpenPort();
  ASSERT_EQ(Write("AT\r"), "AT\r");
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 1; }));
  ui.RunFor(milliseconds(20));
  const uint64_t before = driver.CallCount();
  ui.RunFor(milliseconds(300));
  // A watcher that polls comes back to the driver often.
  EXPECT_LE(driver.CallCount() - before, 2u);
}

INSTANTIATE_TEST_SUITE_P(Lines, Win32LinePortTest,
                         ::testing::Values(sim::LineSettings::Uart(16), sim::LineSettings::Uart(0),
                                           sim::LineSettings::Usb(sim::Ms(1)),
                                           sim::LineSettings::Usb(sim::Ms(16))),
                         LineTestName);

// Transmit-empty comes once the driver's queue is empty, never before: on a UART without a FIFO
// that is when the last byte has left the wire; with a FIFO, the FIFO may still hold its bytes,
// so that the next block is handed over before the line idles.
struct DrainCase {
  sim::LineSettings line;
  int64_t least_off_wire;
};

class TransmitEmptyTest : public Win32PortTest, public ::testing::WithParamInterface<DrainCase> {
 protected:
  TransmitEmptyTest() : Win32PortTest({}, GetParam().line) {}
};

TEST_P(TransmitEmptyTest, ComesWhenTheQueueHasDrained) {
  OpenPort(38400);
  const std::string block(200, 'x');
  ASSERT_EQ(Write(block), block);
  int64_t off_wire_at_event = -1;
  TComPortEvents events;
  events.OnTxEmpty = [&] { off_wire_at_event = line.BytesOffWire(); };
  port.SetEvents(events);
  ASSERT_TRUE(ui.RunUntil([&] { return off_wire_at_event >= 0; }));
  EXPECT_GE(off_wire_at_event, GetParam().least_off_wire);
  EXPECT_LE(off_wire_at_event, 200);
}

INSTANTIATE_TEST_SUITE_P(Lines, TransmitEmptyTest,
                         ::testing::Values(DrainCase{sim::LineSettings::Uart(0), 200},
                                           // The FIFO's 16 bytes and the one on the wire.
                                           DrainCase{sim::LineSettings::Uart(16), 200 - 17}),
                         [](const ::testing::TestParamInfo<DrainCase>& param_info) {
                           return LineTestName({param_info.param.line, param_info.index});
                         });

}  // namespace
}  // namespace verup::serial::testing
