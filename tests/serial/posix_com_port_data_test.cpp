// Bytes and line events on an open port.
#include <sys/ioctl.h>
#include <termios.h>

#include <string>

#include "port_fixture.h"

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;

class SpeedTest : public PtyPortTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpeedTest, OpensRawExclusiveLineAtTheSelectedSpeed) {
  OpenPort(GetParam());
  ASSERT_TRUE(port.Connected());
  termios tio{};
  // Read through the fixture's own descriptor: the settings belong to the terminal, not to a
  // descriptor, so this shows what the port has set.
  ASSERT_EQ(::tcgetattr(pty.Slave(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), GetParam() == 38400 ? B38400 : B115200);
  // The mask also names the bits that must be off: eight data bits, no parity, one stop bit, with
  // RTS/CTS flow control.
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
            static_cast<tcflag_t>(CS8 | CRTSCTS | CLOCAL | CREAD));
  // With these off, input arrives byte by byte and unchanged: no waiting for a line end, no echo,
  // no signal from a control character, no CR turned into LF and no byte swallowed as XON or XOFF.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  int exclusive = 0;
  ASSERT_EQ(::ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  port.Close();
  // Left marked exclusive, a pseudo-terminal would refuse the next opening by a normal user.
  ASSERT_EQ(::ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedTest, ::testing::Values(38400, 115200));

TEST_F(PtyPortTest, BytesTravelBothWays) {
  // Attached before the opening, so that the first events are recorded too.
  recorder.Attach(port);
  OpenPort();
  // Twelve bytes: the doubled backslash is one byte on the line, and the final CR counts.
  const std::string command = "ATE0Q0V1\\Q3\r";
  EXPECT_EQ(port.Write(command.data(), static_cast<int>(command.size())), 12);
  EXPECT_EQ(pty.Receive(command.size()), command);

  // The last two bytes have the top bit set; a line cut to seven bits would change them.
  const std::string answer = "\r\nOK\r\n\xff\x80";
  pty.Send(answer);
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Received().size() >= answer.size(); }));
  EXPECT_EQ(recorder.Received(), answer);
  for (const LineEvent& event : recorder.Events()) {
    if (event.kind == LineEvent::kRxChar) {
      EXPECT_GT(event.value, 0);
    }
  }
}

TEST_F(PtyPortTest, NulBytesNeverArrive) {
  recorder.Attach(port);
  OpenAndSettle();
  pty.Send(std::string(3, '\0'));
  // An event that must not come cannot be waited for, so the queue runs for a fixed time. The CTS
  // event of the opening was already taken by OpenAndSettle.
  ui.RunFor(milliseconds(200));
  EXPECT_EQ(recorder.Count(LineEvent::kRxChar), 0) << "an event for NUL bytes only";

  // The length is given because a string built from the literal alone would end at the first NUL.
  pty.Send(std::string("A\0B\0\0C", 6));
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Received().size() >= 3; }));
  ui.RunFor(milliseconds(50));
  EXPECT_EQ(recorder.Received(), "ABC");
  // The announced counts must leave out the NULs as well: six bytes were sent and three announced.
  // They are summed because the bytes may come in more than one event.
  int announced = 0;
  for (const LineEvent& event : recorder.Events()) {
    if (event.kind == LineEvent::kRxChar) announced += event.value;
  }
  EXPECT_EQ(announced, 3);
}

TEST_F(PtyPortTest, PseudoTerminalReportsCtsOnOnceAndNeverHolds) {
  recorder.Attach(port);
  OpenAndSettle();
  ui.RunFor(milliseconds(200));
  // Counts events of every kind, so anything besides the one CTS event fails here.
  ASSERT_EQ(recorder.Events().size(), 1u);
  EXPECT_EQ(recorder.Events()[0].kind, LineEvent::kCts);
  EXPECT_EQ(recorder.Events()[0].value, 1);
  EXPECT_EQ(port.StateFlags() & verup::fCtlHold, 0u);
}

TEST_F(PtyPortTest, TransmitEmptyComesOncePerDrainedWrite) {
  recorder.Attach(port);
  OpenAndSettle();
  ui.RunFor(milliseconds(100));
  EXPECT_EQ(recorder.Count(LineEvent::kTxEmpty), 0) << "transmit empty without a write";

  for (int write = 1; write <= 2; ++write) {
    EXPECT_EQ(port.Write("AT\r", 3), 3);
    // Waits for the event of this write, then runs on for a while to catch a second one. The
    // recorder is not cleared between rounds, so the count must equal the number of writes so far.
    EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) >= write; }));
    ui.RunFor(milliseconds(100));
    EXPECT_EQ(recorder.Count(LineEvent::kTxEmpty), write);
  }
}

TEST_F(PtyPortTest, OneBatchDeliversBytesBeforeCts) {
  recorder.Attach(port);
  pty.Preload("OK");  // the first look finds bytes and CTS
  OpenPort();
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) > 0; }));
  const auto& events = recorder.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, LineEvent::kRxChar);
  EXPECT_EQ(events[1].kind, LineEvent::kCts);
  // The same batch number shows that both events were delivered together, with the bytes first.
  EXPECT_EQ(events[0].batch, events[1].batch);
  EXPECT_EQ(recorder.Received(), "OK");
}

TEST_F(PtyPortTest, ReadTakesAtMostCountAndClearBufferDropsTheRest) {
  recorder.Attach(port, /*read_on_rx=*/false);
  OpenAndSettle();
  pty.Send("abc");
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kRxChar) > 0; }));
  char buf[8] = {};
  ASSERT_EQ(port.Read(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "ab");

  port.ClearBuffer(true, true);
  // The "c" left by the short read is gone, and an empty buffer gives 0.
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);

  pty.Send("d");
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kRxChar) > 1; }));
  // One byte, not two: the dropped "c" must not be counted with the new "d".
  EXPECT_EQ(recorder.Events().back().value, 1) << "the cleared bytes were announced again";
  ASSERT_EQ(port.Read(buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], 'd');
}

TEST_F(PtyPortTest, InputThatNobodyReadsWaitsInTheDriverAndIsNotLost) {
  recorder.Attach(port, /*read_on_rx=*/false);
  OpenAndSettle();
  std::string sent;
  // The repeating alphabet makes a lost or misplaced byte visible in the final comparison, which a
  // single repeated letter would not.
  for (int i = 0; i < 3000; ++i)
    sent += static_cast<char>('a' + i % 26);
  pty.Send(sent);
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kRxChar) > 0; }));
  ui.RunFor(milliseconds(100));
  for (const LineEvent& event : recorder.Events()) {
    if (event.kind == LineEvent::kRxChar) {
      // However much is waiting, no event may announce more than the port's input limit.
      EXPECT_LE(event.value, PosixComPort::kInputLimit);
    }
  }

  std::string got;
  // The condition does the reading itself: each try takes up to 700 bytes, so 3000 need at least
  // five. A try that finds nothing adds nothing, and the queue runs on.
  EXPECT_TRUE(ui.RunUntil([&] {
    char buf[700];
    const int n = port.Read(buf, sizeof buf);
    got.append(buf, static_cast<size_t>(n));
    return got.size() >= sent.size();
  }));
  EXPECT_EQ(got, sent);
}

TEST_F(PtyPortTest, ReopensAfterClose) {
  recorder.Attach(port);
  for (int round = 1; round <= 3; ++round) {
    OpenPort();
    pty.Send("x");
    EXPECT_TRUE(
        ui.RunUntil([&] { return recorder.Received().size() >= static_cast<size_t>(round); }));
    port.Close();
    EXPECT_FALSE(port.Connected());
  }
  EXPECT_EQ(recorder.Received(), "xxx");
}

}  // namespace
}  // namespace verup::serial::testing
