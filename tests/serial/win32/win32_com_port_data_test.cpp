// Bytes and line events on an open Windows port.
#include <ostream>
#include <string>
#include <thread>

#include "win32_port_fixture.h"

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;

// Drivers differ in how they end a read and in whether they honour fNull; the port must not.
struct DriverCase {
  // Doubles as the suffix of the generated test name, so it must be unique within the suite and
  // hold only letters, digits and underscores.
  const char* what;
  LineCommDriver::Options options;
};

void PrintTo(const DriverCase& c, std::ostream* os) {
  *os << c.what;
}

class DriverKindTest : public Win32PortTest, public ::testing::WithParamInterface<DriverCase> {
 protected:
  DriverKindTest() : Win32PortTest(GetParam().options) {}
};

TEST_P(DriverKindTest, BytesTravelBothWaysWhole) {
  recorder.Attach(port);
  OpenAndSettle();
  const std::string command = "ATE0Q0V1\\Q3\r";
  EXPECT_EQ(Write(command), command);
  EXPECT_TRUE(ui.RunUntil([&] { return FarSideReceived(line) == command; }))
      << FarSideReceived(line);

  // Nine bytes, three of them outside printable text: 0xff and 0x80 are negative where char is
  // signed, so a read that mistakes a byte for a status would show here. No NUL is among them,
  // since the port has the driver drop those.
  const std::string answer = "\r\nOK\r\n\xff\x80\x01";
  line.SendToHost(answer);
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Received().size() >= answer.size(); }));
  EXPECT_EQ(recorder.Received(), answer);
  for (const LineEvent& event : recorder.Events()) {
    if (event.kind == LineEvent::kRxChar) {
      // The handler may be told of one byte or several at a time, but an event announcing nothing
      // would make it read for no reason.
      EXPECT_GT(event.value, 0);
    }
  }
}

TEST_P(DriverKindTest, NulBytesNeverArrive) {
  recorder.Attach(port);
  OpenAndSettle();
  line.SendToHost(std::string(3, '\0'));
  // Nothing is expected to arrive, so there is no condition to wait for: the queue runs for a
  // fixed time to give a wrong event its chance.
  ui.RunFor(milliseconds(100));
  EXPECT_EQ(recorder.Count(LineEvent::kRxChar), 0) << "an event for NUL bytes only";

  // The length is passed because a string built from the bare literal would end at its first NUL,
  // after "A".
  line.SendToHost(std::string("A\0B\0\0C", 6));
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Received().size() >= 3; }));
  // The three bytes have already come; this time lets a surplus byte or event show up before the
  // exact comparisons.
  ui.RunFor(milliseconds(50));
  EXPECT_EQ(recorder.Received(), "ABC");
  // The split into events depends on timing, for example 1 + 2 or 3 at once, so only the sum is
  // fixed. Counting the NULs as well would give 6.
  int announced = 0;
  for (const LineEvent& event : recorder.Events()) {
    if (event.kind == LineEvent::kRxChar) announced += event.value;
  }
  EXPECT_EQ(announced, 3);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverKindTest,
                         ::testing::Values(DriverCase{"reads_end_at_once", {}},
                                           DriverCase{"reads_end_pending", {.reads_pending = true}},
                                           DriverCase{"driver_keeps_nul", {.keeps_nul = true}}),
                         [](const ::testing::TestParamInfo<DriverCase>& param_info) {
                           return param_info.param.what;
                         });

TEST_F(Win32PortTest, ReadReturnsAtOnceWithWhatIsThere) {
  // The recorder only notes the events here, so the bytes stay in the port for the reads below.
  recorder.Attach(port, /*read_on_rx=*/false);
  OpenAndSettle();
  char buf[8] = {};
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);

  line.SendToHost("abc");
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kRxChar) > 0; }));
  // Takes two of the three bytes, so that "c" is still unread when the buffers are cleared.
  ASSERT_EQ(port.Read(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "ab");

  port.ClearBuffer(true, true);
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);

  line.SendToHost("d");
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kRxChar) > 1; }));
  EXPECT_EQ(recorder.Events().back().value, 1) << "the cleared bytes were announced again";
  ASSERT_EQ(port.Read(buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], 'd');
}

// While a batch waits for the user-interface thread the watcher waits with it; what happens
// meanwhile comes in the next batch, in the order bytes, transmit-empty, CTS. Written bytes that
// CTS holds have not gone out: their transmit-empty waits for the rise.
TEST_F(Win32PortTest, EventsComeOneBatchAtATimeInOrder) {
  recorder.Attach(port);
  OpenAndSettle();
  line.SetCts(false);
  // This fall of CTS is events[0] in the checks below.
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) == 1; }));
  ASSERT_EQ(Write("AT\r"), "AT\r");
  ui.RunFor(milliseconds(50));
  ASSERT_EQ(recorder.Count(LineEvent::kTxEmpty), 0) << "transmit-empty for bytes CTS holds";

  line.SendToHost("x");
  // Waits until the batch with "x" is queued without running it, which keeps the watcher held in
  // its hand-over.
  ASSERT_TRUE(ui.WaitForPosted());
  line.SendToHost("OK");
  line.SetCts(true);
  // A plain sleep, not ui.RunFor: running the queue would handle the batch and release the
  // watcher.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(ui.Pending(), 1u) << "a batch was handed over before the last one was handled";

  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) == 2; }));
  ui.RunFor(milliseconds(50));
  const auto& events = recorder.Events();
  // The CTS fall, "x", then "OK", transmit-empty and the CTS rise; the last three share one batch.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1].kind, LineEvent::kRxChar);
  EXPECT_EQ(events[2].kind, LineEvent::kRxChar);
  EXPECT_EQ(events[3].kind, LineEvent::kTxEmpty);
  EXPECT_EQ(events[4].kind, LineEvent::kCts);
  EXPECT_EQ(events[4].value, 1);
  EXPECT_NE(events[1].batch, events[2].batch);
  EXPECT_EQ(events[2].batch, events[3].batch);
  EXPECT_EQ(events[3].batch, events[4].batch);
  EXPECT_EQ(recorder.Received(), "xOK");
  EXPECT_TRUE(ui.RunUntil([&] { return FarSideReceived(line) == "AT\r"; }));
}

TEST_F(Win32PortTest, TransmitEmptyComesOncePerDrainedWrite) {
  recorder.Attach(port);
  OpenAndSettle();
  ui.RunFor(milliseconds(50));
  EXPECT_EQ(recorder.Count(LineEvent::kTxEmpty), 0) << "transmit empty without a write";

  for (int write = 1; write <= 2; ++write) {
    EXPECT_EQ(Write("AT\r"), "AT\r");
    EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) >= write; }));
    // RunUntil stops at the first event that satisfies it, so a duplicate would only be seen by
    // running on.
    ui.RunFor(milliseconds(50));
    EXPECT_EQ(recorder.Count(LineEvent::kTxEmpty), write);
  }
}

TEST_F(Win32PortTest, InputThatNobodyReadsWaitsInTheDriverAndIsNotLost) {
  recorder.Attach(port, /*read_on_rx=*/false);
  OpenAndSettle();
  std::string sent;
  // The alphabet repeats every 26 bytes, so a lost or swapped stretch shifts the letters and the
  // comparison with what was sent fails.
  for (int i = 0; i < 3000; ++i)
    sent += static_cast<char>('a' + i % 26);
  line.SendToHost(sent);
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kRxChar) > 0; }));
  ui.RunFor(milliseconds(400));  // the whole of it has come off the line by now
  for (const LineEvent& event : recorder.Events()) {
    if (event.kind == LineEvent::kRxChar) {
      EXPECT_LE(event.value, Win32ComPort::kInputLimit);
    }
  }

  std::string got;
  EXPECT_TRUE(ui.RunUntil([&] {
    // Smaller than the input, so at least five reads are needed (4 * 700 + 200) and their joins
    // are checked too.
    char buf[700];
    const int n = port.Read(buf, sizeof buf);
    got.append(buf, static_cast<size_t>(n));
    return got.size() >= sent.size();
  }));
  EXPECT_EQ(got, sent);
}

TEST_F(Win32PortTest, ReopensAfterClose) {
  recorder.Attach(port);
  for (int round = 1; round <= 3; ++round) {
    OpenAndSettle();
    line.SendToHost("x");
    // The recorder keeps its bytes and stays attached across Close, so round n waits for n bytes
    // in total.
    EXPECT_TRUE(
        ui.RunUntil([&] { return recorder.Received().size() >= static_cast<size_t>(round); }));
    port.Close();
    EXPECT_FALSE(port.Connected());
  }
  EXPECT_EQ(recorder.Received(), "xxx");
  EXPECT_EQ(driver.AskedOf("COM1").opens, 3);
}

}  // namespace
}  // namespace verup::serial::testing
