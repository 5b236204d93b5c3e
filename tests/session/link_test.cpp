// The serial link inside the session: the receive buffer, the log, opening and closing.
#include <gtest/gtest.h>

#include "session/session_rig.h"

namespace verup::testing {
namespace {

// The fixture detaches the simulated adapter, so the only bytes that arrive are those a test sends
// itself. `form` refers into `rig` and must stay declared after it, since members are initialised
// in declaration order.
class LinkTest : public ::testing::Test {
 protected:
  LinkTest() { rig.port.AttachDevice(nullptr); }
  SessionRig rig;
  TMain_Form& form = rig.form;
};

TEST_F(LinkTest, KeepsTheFirstBytesUpToTheCapacity) {
  form.Comm1Open();
  std::string sent;
  // 300 bytes overrun the 256-byte capacity by 44. Keeping the last 256 instead would start the
  // buffer at 'S' (44 % 26 = 18), so the comparison tells the two apart.
  for (int i = 0; i < 300; ++i)
    sent.push_back(static_cast<char>('A' + i % 26));
  rig.port.SendToHost(sent);
  rig.clock.AdvanceMs(100);
  EXPECT_EQ(form.Recv_cnt, 256);
  EXPECT_EQ(std::string(form.Buf, 256), sent.substr(0, 256));
  // The terminator sits past the 256 kept bytes, so a full buffer needs 257.
  EXPECT_EQ(form.Buf[256], 0);
  EXPECT_EQ(rig.main.received_count, 256);
  // The log gets the buffer's text after the arrival: what was kept, not what was dropped.
  ASSERT_GE(rig.main.log.size(), 256u);
  EXPECT_EQ(rig.main.log.substr(rig.main.log.size() - 256), sent.substr(0, 256));
}

TEST_F(LinkTest, NulBytesNeverReachTheBuffer) {
  form.Comm1Open();
  // The explicit length is needed because the literal starts with a NUL and would otherwise give
  // an empty string. Of the 6 bytes, 4 remain, which puts the terminator at index 4.
  rig.port.SendToHost(std::string("\0O\0K\r\n", 6));
  rig.clock.AdvanceMs(100);
  EXPECT_EQ(form.Received(), "OK\r\n");
  EXPECT_EQ(form.Buf[4], 0);
}

TEST_F(LinkTest, SendStringLogsTheCommandAndItsLength) {
  form.Comm1Open();
  form.SendString("ATE0Q0V1\\Q3\r");
  EXPECT_EQ(rig.main.sent_length, 12);
  ASSERT_GE(rig.main.log.size(), 13u);
  // The log holds 13 characters for the 12 sent: a line feed follows the command's CR there but
  // never goes out on the line.
  EXPECT_EQ(rig.main.log.substr(rig.main.log.size() - 13), "ATE0Q0V1\\Q3\r\n");
  EXPECT_EQ(rig.port.Written(), "ATE0Q0V1\\Q3\r");
}

TEST_F(LinkTest, OpenOnAnOpenPortChangesNothing) {
  form.Comm1Open();
  ASSERT_TRUE(form.Comm1_Open_flag);
  // Both selections now differ from the open port's, so a reopen would show in its name and speed.
  rig.main.com_index = 4;
  rig.main.bps_index = 0;
  form.Comm1Open();
  EXPECT_EQ(rig.port.OpenCount(), 1);
  EXPECT_EQ(rig.port.PortName(), "COM1");
  EXPECT_EQ(rig.port.BaudRate(), 115200);
}

TEST_F(LinkTest, OpenUsesTheSelections) {
  rig.main.com_index = 2;
  rig.main.bps_index = 0;
  form.Comm1Open();
  EXPECT_EQ(rig.port.PortName(), "COM3");
  EXPECT_EQ(rig.port.BaudRate(), 38400);
}

TEST_F(LinkTest, APortThatWillNotOpenLeavesTheFlagFalseSilently) {
  rig.port.SetOpenFails(true);
  form.Comm1Open();
  EXPECT_FALSE(form.Comm1_Open_flag);
  EXPECT_TRUE(rig.main.boxes.empty());
  EXPECT_TRUE(rig.main.errors.empty());
}

TEST_F(LinkTest, CloseOnAClosedPortTouchesNothing) {
  // The buffer and timer are filled by hand so that any clearing by the close would show.
  form.Recv_cnt = 2;
  form.Buf[0] = 'O';
  form.Buf[1] = 'K';
  form.Buf[2] = 0;
  rig.tm_timeout.SetInterval(3000);
  form.Comm1Close();
  EXPECT_EQ(form.Received(), "OK");
  EXPECT_EQ(rig.tm_timeout.Interval(), 3000);
}

TEST_F(LinkTest, OpeningDoesNotReadCts) {
  form.Comm1Open();
  rig.clock.AdvanceMs(100);
  EXPECT_FALSE(form.Comm1_CTS_flag);  // CTS is on, but it has not changed while open
  // Off and on again ends at the starting level, so only noticing the change can set the flag.
  rig.port.SetCts(false);
  rig.port.SetCts(true);
  rig.clock.AdvanceMs(1);
  EXPECT_TRUE(form.Comm1_CTS_flag);
  form.Comm1Close();
  EXPECT_TRUE(form.Comm1_CTS_flag);  // kept across a close
}

TEST_F(LinkTest, ARefusedWriteReachesTheStandardErrorBox) {
  form.Comm1Open();
  // The port goes after a successful open, so the failure comes from the write itself.
  rig.port.Vanish();
  form.HandleEvent([&] { form.SendString("AT\r"); });
  ASSERT_EQ(rig.main.errors.size(), 1u);
  EXPECT_FALSE(rig.main.errors[0].empty());
  EXPECT_EQ(rig.main.sent_length, 0);  // the handler ended at the write
}

}  // namespace
}  // namespace verup::testing
