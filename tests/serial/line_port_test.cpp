// The port over a line model, where CTS, DTR and the output queue behave as on a UART or a USB
// adapter: the watcher, its hand-off and the line events, in real time. Nothing here asserts a
// time; the limits only keep a broken port from hanging the run.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <memory>
#include <string>

#include "event_recorder.h"
#include "line_far_side.h"
#include "line_test_name.h"
#include "queue_dispatcher.h"
#include "serial/posix_com_port.h"
#include "sim/line_model.h"

namespace verup::serial::testing {
namespace {

using Millis = std::chrono::milliseconds;

class LinePortTest : public ::testing::TestWithParam<sim::LineSettings> {
 protected:
  void Open(int bps = 115200) {
    port.SetPort("COM1");
    port.SetBaudRate(bps);
    port.Open();
  }

  // Declared in this order so that the port closes before the line goes.
  QueueDispatcher ui;
  sim::LineModel line{GetParam(), FarSide::Maker()};
  PosixComPort port{ui, [this](const std::string&) { return line.Open(); }};
  EventRecorder recorder{ui};
};

TEST_P(LinePortTest, DtrIsRaisedAtOpen) {
  EXPECT_FALSE(line.Dtr());
  Open();
  EXPECT_TRUE(line.Dtr());
  EXPECT_EQ(port.LineCts(), std::optional<bool>(true));
}

TEST_P(LinePortTest, CtsOffHoldsTheOutputUntilItRises) {
  recorder.Attach(port);
  Open(38400);
  line.SetCts(false);
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) == 1; }));
  EXPECT_EQ(recorder.Events().back().value, 0);
  EXPECT_EQ(port.LineCts(), std::optional<bool>(false));

  const std::string bytes = "held back by CTS\r\n\x01\xff";
  ASSERT_EQ(port.Write(bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()));
  // A USB adapter's chip holds the bytes, not the driver's queue: only a UART shows them held.
  // The driver's queue of a USB adapter empties into the chip at its next frame, so a watcher
  // that looks after that frame may rightly report transmit-empty while the bytes wait in the chip.
  const bool uart = GetParam().kind == sim::LineSettings::Kind::Uart;
  if (uart) {
    EXPECT_EQ(port.StateFlags() & fCtlHold, fCtlHold);
  }
  ui.RunFor(Millis(100));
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

TEST_P(LinePortTest, ReceivedBytesArriveWithoutNul) {
  recorder.Attach(port);
  Open();
  line.SendToHost(std::string("OK\0\r\n", 5));
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Received().size() == 4; }));
  EXPECT_EQ(recorder.Received(), "OK\r\n");
}

TEST_P(LinePortTest, WatcherSleepsWhileNothingHappens) {
  recorder.Attach(port);
  Open();
  const std::string bytes = "AT\r";
  port.Write(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 1; }));
  ui.RunFor(Millis(20));
  const uint64_t before = line.WaitReturns();
  ui.RunFor(Millis(300));
  // One wait may have been under way when counting began; a watcher that polls comes back often.
  EXPECT_LE(line.WaitReturns() - before, 1u);
}

INSTANTIATE_TEST_SUITE_P(Lines, LinePortTest,
                         ::testing::Values(sim::LineSettings::Uart(16), sim::LineSettings::Uart(0),
                                           sim::LineSettings::Usb(sim::Ms(1)),
                                           sim::LineSettings::Usb(sim::Ms(16))),
                         LineTestName);

// A driver that counts every byte until it has left the wire reports transmit-empty only then.
TEST(LinePortQueueTest, TransmitEmptyComesWhenTheLastByteHasLeft) {
  QueueDispatcher ui;
  sim::LineModel line{sim::LineSettings::Uart(0), FarSide::Maker()};
  PosixComPort port{ui, [&line](const std::string&) { return line.Open(); }};
  EventRecorder recorder{ui};
  recorder.Attach(port);
  port.SetPort("COM1");
  port.SetBaudRate(38400);
  port.Open();
  const std::string block(200, 'x');
  port.Write(block.data(), static_cast<int>(block.size()));
  int64_t off_wire_at_event = -1;
  TComPortEvents events;
  events.OnTxEmpty = [&] { off_wire_at_event = line.BytesOffWire(); };
  port.SetEvents(events);
  ASSERT_TRUE(ui.RunUntil([&] { return off_wire_at_event >= 0; }));
  EXPECT_EQ(off_wire_at_event, 200);
}

// A modem-line query that fails is a device gone wrong, not one without modem lines.
TEST(LinePortModemTest, AFailingModemQueryAtOpenRefusesThePort) {
  QueueDispatcher ui;
  sim::LineModel line{sim::LineSettings::Uart(16), FarSide::Maker()};
  PosixComPort port{ui, [&line](const std::string&) { return line.Open(); }};
  line.SetModemQueryFails(true);
  port.SetPort("COM1");
  EXPECT_THROW(port.Open(), EComPort);
  EXPECT_FALSE(port.Connected());
  EXPECT_FALSE(line.HostOpen());
}

TEST(LinePortModemTest, AFailingModemQueryWhileOpenEndsThePort) {
  QueueDispatcher ui;
  sim::LineModel line{sim::LineSettings::Uart(16), FarSide::Maker()};
  PosixComPort port{ui, [&line](const std::string&) { return line.Open(); }};
  EventRecorder recorder{ui};
  recorder.Attach(port);
  port.SetPort("COM1");
  port.Open();
  line.SetModemQueryFails(true);
  line.SetCts(false);  // the watcher looks at the lines and fails
  EXPECT_EQ(port.StateFlags(), 0u);
  EXPECT_EQ(port.LineCts(), std::nullopt);
  const std::string bytes = "AT\r";
  ASSERT_TRUE(ui.RunUntil([&] {
    try {
      port.Write(bytes.data(), static_cast<int>(bytes.size()));
      return false;
    } catch (const EComPort&) {
      return true;
    }
  }));
  EXPECT_EQ(recorder.Count(LineEvent::kCts), 0);
}

// A converter pulled out just after a write: the driver has not hung up yet, but its queue count
// and modem-line queries fail, in either order. The block never left, so no transmit-empty may
// say it did; the loss is reported at once, with what failed, and the next write is refused.
struct LostUnderWrite {
  const char* name;
  sim::LineSettings line;
  bool queue_fails;  // TIOCOUTQ fails first; else TIOCMGET does, with the block still counted
};

class LinePortLossTest : public ::testing::TestWithParam<LostUnderWrite> {};

TEST_P(LinePortLossTest, TheLossIsReportedAndTheBlockNotTakenForSent) {
  QueueDispatcher ui;
  sim::LineModel line{GetParam().line, FarSide::Maker()};
  PosixComPort port{ui, [&line](const std::string&) { return line.Open(); }};
  EventRecorder recorder{ui};
  recorder.Attach(port, true, true);
  port.SetPort("COM1");
  port.Open();
  const std::string first(50, 'a');
  ASSERT_EQ(port.Write(first.data(), 50), 50);
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 1; }));
  ASSERT_TRUE(ui.RunUntil([&] { return FarSideReceived(line) == first; }));

  line.LoseOnNextWrite(GetParam().queue_fails);
  const std::string second(50, 'b');
  // The driver takes the block; the watcher may find the loss before the write returns, and the
  // write is then refused.
  try {
    EXPECT_EQ(port.Write(second.data(), 50), 50);
  } catch (const EComPort&) {
  }
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kLost) == 1; }))
      << "the loss was not reported";
  ui.RunFor(Millis(50));
  EXPECT_EQ(recorder.Count(LineEvent::kTxEmpty), 1) << "the lost block was taken for sent";
  EXPECT_EQ(recorder.Count(LineEvent::kLost), 1);
  EXPECT_EQ(recorder.Events().back().kind, LineEvent::kLost) << "nothing follows the loss";
  // Said with the call that met the loss: the modem query, or the queue's count where that fails
  // too and the watcher asked it first.
  const bool said =
      recorder.Lost().find("TIOCMGET") != std::string::npos ||
      (GetParam().queue_fails && recorder.Lost().find("TIOCOUTQ") != std::string::npos);
  EXPECT_TRUE(said) << recorder.Lost();
  EXPECT_EQ(FarSideReceived(line), first);
  try {
    port.Write(second.data(), 50);
    ADD_FAILURE() << "a write to the lost device was taken";
  } catch (const EComPort& e) {
    EXPECT_NE(std::string(e.what()).find("gone"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LinePortLossTest,
    ::testing::Values(LostUnderWrite{"uart_queue_first", sim::LineSettings::Uart(16), true},
                      LostUnderWrite{"uart_modem_first", sim::LineSettings::Uart(16), false},
                      LostUnderWrite{"usb_queue_first", sim::LineSettings::Usb(sim::Ms(16)), true},
                      LostUnderWrite{"usb_modem_first", sim::LineSettings::Usb(sim::Ms(16)),
                                     false}),
    [](const ::testing::TestParamInfo<LostUnderWrite>& case_info) { return case_info.param.name; });

// A user of the port that does not follow losses still learns of one at once: output awaiting
// its transmit-empty gets a last one, and the write it then makes is refused.
TEST(LinePortLossTest, WithoutALossHandlerTheAwaitedOutputGetsALastEventAndTheRefusal) {
  QueueDispatcher ui;
  sim::LineModel line{sim::LineSettings::Usb(sim::Ms(16)), FarSide::Maker()};
  PosixComPort port{ui, [&line](const std::string&) { return line.Open(); }};
  EventRecorder recorder{ui};
  recorder.Attach(port);
  port.SetPort("COM1");
  port.Open();
  line.LoseOnNextWrite(true);
  const std::string block(50, 'c');
  try {
    EXPECT_EQ(port.Write(block.data(), 50), 50);
  } catch (const EComPort&) {
    return;  // the loss was found before the write returned: no drain is awaited
  }
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 1; }));
  EXPECT_THROW(port.Write(block.data(), 50), EComPort);
  EXPECT_EQ(FarSideReceived(line), "");
}

}  // namespace
}  // namespace verup::serial::testing
