// Drivers whose line events do not work as documented: Wine's on a pseudo-terminal (no modem
// status, every WaitCommEvent ending at once with an empty mask), one that refuses the event
// mask, and one whose WaitCommEvent never ends. Bytes must still flow, transmit-empty still
// come, the watcher must not spin, and the session's own timers must keep running.
#include <ostream>
#include <string>

#include "loop_timer.h"
#include "win32_port_fixture.h"

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;
using Behaviour = LineCommDriver::EventBehaviour;

struct BrokenEventsCase {
  const char* what;
  Behaviour events;
  bool mask_refused;
  bool modem_lines;  // the driver reports CTS, so that its changes must still be seen
};

void PrintTo(const BrokenEventsCase& c, std::ostream* os) {
  *os << c.what;
}

class BrokenEventsTest : public Win32PortTest,
                         public ::testing::WithParamInterface<BrokenEventsCase> {
 protected:
  BrokenEventsTest() : Win32PortTest({.events = GetParam().events}) {
    if (GetParam().mask_refused)
      driver.Fail(LineCommDriver::Call::kSetCommMask, ERROR_NOT_SUPPORTED);
  }
};

TEST_P(BrokenEventsTest, BytesFlowAndTransmitEmptyComes) {
  recorder.Attach(port);
  OpenAndSettle();
  if (!GetParam().modem_lines) {
    // No modem lines: CTS counts as on, said once.
    ASSERT_EQ(recorder.Count(LineEvent::kCts), 1);
    EXPECT_EQ(recorder.Events()[0].value, 1);
    EXPECT_EQ(port.LineCts(), std::optional<bool>(true));
  }
  for (int write = 1; write <= 2; ++write) {
    EXPECT_EQ(Write("AT\r"), "AT\r");
    EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == write; }));
  }
  EXPECT_TRUE(ui.RunUntil([&] { return FarSideReceived(line) == "AT\rAT\r"; }));
  line.SendToHost(std::string("\r\nOK\0\r\n", 7));
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Received() == "\r\nOK\r\n"; }))
      << recorder.Received();

  line.SetCts(false);
  if (GetParam().modem_lines) {
    EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) == 1; }));
    EXPECT_EQ(port.LineCts(), std::optional<bool>(false));
  } else {
    ui.RunFor(milliseconds(50));
    EXPECT_EQ(recorder.Count(LineEvent::kCts), 1) << "a CTS the port cannot read changed";
    EXPECT_EQ(port.StateFlags(), 0u);
  }
  ui.RunFor(milliseconds(50));
  EXPECT_EQ(recorder.Count(LineEvent::kTxEmpty), 2);
}

// A watcher that called WaitCommEvent again at every empty answer would make thousands of calls
// in this time; polling every few milliseconds makes some tens.
TEST_P(BrokenEventsTest, WatcherDoesNotSpin) {
  recorder.Attach(port);
  OpenAndSettle();
  ASSERT_EQ(Write("AT\r"), "AT\r");
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 1; }));
  const uint64_t waits = driver.WaitCommEventCalls();
  const uint64_t calls = driver.CallCount();
  ui.RunFor(milliseconds(200));
  EXPECT_LE(driver.WaitCommEventCalls() - waits, 1u);
  EXPECT_LE(driver.CallCount() - calls, 100u);
  EXPECT_LE(driver.WaitCommEventCalls(), 5u) << "WaitCommEvent tried again and again";
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, BrokenEventsTest,
    ::testing::Values(BrokenEventsCase{"wine_pseudo_terminal", Behaviour::kWineLike, false, false},
                      BrokenEventsCase{"event_mask_refused", Behaviour::kDriver, true, true}),
    [](const ::testing::TestParamInfo<BrokenEventsCase>& param_info) {
      return param_info.param.what;
    });

// A driver whose WaitCommEvent never ends: written bytes still get their transmit-empty, and
// the session's response timer, on the user-interface thread, ends the session and closes.
class SilentDriverTest : public Win32PortTest {
 protected:
  SilentDriverTest() : Win32PortTest({.events = Behaviour::kSilent}) {}
};

TEST_F(SilentDriverTest, ResponseTimerStillEndsTheSession) {
  recorder.Attach(port);
  OpenAndSettle();
  EXPECT_EQ(Write("ATE0Q0V1\\Q3\r"), "ATE0Q0V1\\Q3\r");
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 1; }));

  LoopTimer response;
  bool expired = false;
  response.SetOnTimer([&] {
    expired = true;
    response.SetInterval(0);
    port.ClearBuffer(true, true);
    port.Close();
  });
  response.SetInterval(200);
  EXPECT_TRUE(ui.RunUntil([&] {
    response.Tick();
    return expired;
  }));
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(driver.OpenDevices(), 0);
}

}  // namespace
}  // namespace verup::serial::testing
