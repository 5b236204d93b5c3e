// The port through the restart waits: closed but still claimed while the adapter restarts, the
// claim ended with the session however it ends; a reopen refused because the port is not ours
// is written to the log, and who took it is named in the failure box's details.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "session/session_rig.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

constexpr const char* kHolder = "minicom (PID 4321)";
constexpr const char* kTakenWhy = "COM1 (/dev/ttyUSB0) is open in minicom (PID 4321)";
constexpr const char* kOtherDeviceWhy =
    "COM1 (/dev/ttyUSB0) leads to another device (device 188:1) than the one opened first "
    "(device 188:0)";
const std::string kTakenNote =
    "本器の再起動を待つ間に、別のプログラムがポートを使い始めました: minicom (PID 4321)";
const std::string kOtherDeviceNote =
    "本器の再起動を待つ間に、ポートの先が別の機器に替わったため、開きませんでした。\r\n"
    "最初に使った USB 変換ケーブルを元のように接続して下さい: " +
    std::string(kOtherDeviceWhy);

struct ClaimCase {
  const char* name;
  bool second_area;
  sim::Micros load_restart;
  int wait_phase;                            // the restart wait looked at
  std::function<void(SessionRig&)> in_wait;  // applied once the port was closed for the wait
  const char* text;
};

void PrintTo(const ClaimCase& c, std::ostream* os) {
  *os << c.name;
}

class ClaimTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ClaimTest, PortStaysClaimedWhileClosedAndTheClaimEndsWithTheSession) {
  const ClaimCase& c = GetParam();
  sim::AdapterSettings adapter;
  adapter.second_firmware_area = c.second_area;
  adapter.load_restart = c.load_restart;
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(c.wait_phase));
  EXPECT_FALSE(rig.port.Connected());
  EXPECT_TRUE(rig.port.Claimed()) << "the port was let go for the restart";
  c.in_wait(rig);

  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, c.text);
  EXPECT_FALSE(rig.port.Connected());
  EXPECT_FALSE(rig.port.Claimed()) << "the claim outlived the session";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Ends, ClaimTest,
    ::testing::Values(
        ClaimCase{"completes_after_loader_restart", true, sim::Ms(20000), 6,
                  [](SessionRig&) {}, kComplete},
        ClaimCase{"completes_after_load", false, sim::Ms(20000), 13,
                  [](SessionRig&) {}, kComplete},
        ClaimCase{"no_restart_after_load", false, sim::kNever, 13,
                  [](SessionRig&) {}, kNoRestart},
        // The session ends while the port is closed: by the response timer, or a give-up.
        ClaimCase{"port_gone_in_loader_restart", true, sim::Ms(20000), 6,
                  [](SessionRig& rig) { rig.port.SetOpenFails(true); }, kNoAnswer},
        ClaimCase{"port_gone_after_load", false, sim::Ms(20000), 13,
                  [](SessionRig& rig) { rig.port.SetOpenFails(true); }, kNoRestart}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

struct RefusalCase {
  const char* name;
  bool second_area;
  int wait_phase;
  const char* why;
  const char* holder;
  const char* text;
  bool settings_offered;  // the box offers the settings (after the erase)
  const char* note;       // the details' note; "" for none
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedReopenTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedReopenTest, LogSaysWhyAndTheBoxNamesWhoTookThePort) {
  const RefusalCase& c = GetParam();
  sim::AdapterSettings adapter;
  adapter.second_firmware_area = c.second_area;
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(c.wait_phase));
  rig.port.SetOpenRefusal(c.why, c.holder);
  const size_t written_before = rig.port.Written().size();

  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, c.text);
  EXPECT_EQ(box->caption, "エラー");
  EXPECT_NE(rig.main.log.find(std::string("# reopen refused: ") + c.why + "\n"), std::string::npos)
      << rig.main.log;
  EXPECT_EQ(rig.port.Written().size(), written_before) << "something was written after all";
  EXPECT_EQ(box->kept.has_value(), c.settings_offered);
  if (box->kept) {
    EXPECT_EQ(box->kept->note, c.note);
    EXPECT_EQ(box->details, "");
  } else {
    EXPECT_EQ(box->details, c.note);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedReopenTest,
    ::testing::Values(
        RefusalCase{"taken_after_load", false, 13, kTakenWhy, kHolder, kNoRestart, true,
                    kTakenNote.c_str()},
        // Before the erase no settings are offered: the note has a details box of its own.
        RefusalCase{"taken_in_loader_restart", true, 6, kTakenWhy, kHolder, kNoAnswer, false,
                    kTakenNote.c_str()},
        RefusalCase{"other_device_after_load", false, 13, kOtherDeviceWhy, "", kNoRestart, true,
                    kOtherDeviceNote.c_str()}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

// The holder let go before the adapter was back: the update goes on, and no later box blames it.
TEST(RefusedReopenTest, HolderThatLetGoIsNotNamed) {
  SessionRig rig;
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(13));
  rig.port.SetOpenRefusal(kTakenWhy, kHolder);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.form.Setupwait_cnt >= 2; }, 600000));
  rig.port.SetOpenRefusal("", "");
  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kComplete);
  EXPECT_EQ(rig.form.Port_taken_note, "");
}

TEST(OpenNoteTest, WhatTheOpeningSaysIsLogged) {
  SessionRig rig;
  rig.port.SetOpenNote("no lock file for /dev/ttyUSB0: cannot write in /run/lock");
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(2));
  EXPECT_TRUE(rig.main.log.starts_with(
      "# no lock file for /dev/ttyUSB0: cannot write in /run/lock\nATE0Q0V1\\Q3\r\n"))
      << rig.main.log;
}

}  // namespace
}  // namespace verup::testing
