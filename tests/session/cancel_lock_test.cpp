// From the loader's "LOADCOMP" to the end of the session the update cannot be cancelled: the
// session withdraws a pending question, locks the cancel, and ignores はい until it ends.
#include <gtest/gtest.h>

#include "session/session_rig.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

TEST(CancelLockTest, LoadcompWithdrawsTheQuestionAndLocksTheCancel) {
  SessionRig rig;
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(12, 120000));
  const int withdrawals = rig.status.withdrawals;
  EXPECT_FALSE(rig.status.cancel_locked);
  ASSERT_TRUE(rig.RunUntilPhase(13, 60000));
  EXPECT_GT(rig.status.withdrawals, withdrawals);
  EXPECT_TRUE(rig.status.cancel_locked);
}

// はい reaches the session in every phase after LOADCOMP: nothing ends, the settings go back.
TEST(CancelLockTest, YesAfterLoadcompChangesNothing) {
  for (const int phase : {13, 14, 15}) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    SessionRig rig;
    rig.PressJikkou();
    ASSERT_TRUE(rig.RunUntilPhase(phase, 600000));
    const bool connected = rig.port.Connected();
    rig.form.CancelUpdate();
    EXPECT_EQ(rig.form.Comm_phase, phase);
    EXPECT_EQ(rig.port.Connected(), connected);
    EXPECT_FALSE(rig.main.enabled);
    const ShownBox* box = rig.RunUntilBox(600000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text, kComplete);
    EXPECT_EQ(rig.adapter->ReplayedLines().back(), "AT\\T99\r");
  }
}

TEST(CancelLockTest, YesBeforeLoadcompEndsTheSessionAndTheLockEndsWithIt) {
  struct Case {
    int phase;
    bool second_area;
    bool erased;  // the adapter has begun to erase: the failure box offers the settings
  };
  // The restart before the loader, the erase and the transfer can still be cancelled.
  for (const Case c : {Case{6, true, false}, Case{9, false, true}, Case{11, false, true}}) {
    SCOPED_TRACE("phase " + std::to_string(c.phase));
    sim::AdapterSettings adapter;
    adapter.second_firmware_area = c.second_area;
    SessionRig rig(adapter);
    rig.PressJikkou();
    ASSERT_TRUE(rig.RunUntilPhase(c.phase, 120000));
    rig.form.CancelUpdate();
    EXPECT_EQ(rig.form.Comm_phase, 0);
    EXPECT_FALSE(rig.port.Connected());
    EXPECT_TRUE(rig.main.enabled);
    if (c.erased) {
      ASSERT_EQ(rig.main.boxes.size(), 1u);
      EXPECT_EQ(rig.main.boxes[0].text, "バージョンアップに失敗しました。");
      EXPECT_EQ(rig.main.boxes[0].caption, "エラー");
      ASSERT_TRUE(rig.main.boxes[0].kept.has_value());
      EXPECT_EQ(rig.main.boxes[0].kept->listing, rig.adapter->settings().listing);
      EXPECT_FALSE(rig.status.visible);
    } else {
      EXPECT_TRUE(rig.main.boxes.empty());
    }
    EXPECT_EQ(rig.main.terminate_requests, 0);
  }
}

TEST(CancelLockTest, SessionEndUnlocksAndWithdrawsForTheNextSession) {
  sim::AdapterSettings adapter;
  adapter.new_version = "2.00";  // the version check after the restart fails
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(14, 600000));
  EXPECT_TRUE(rig.status.cancel_locked);
  const int withdrawals = rig.status.withdrawals;
  ASSERT_NE(rig.RunUntilBox(60000), nullptr);
  EXPECT_FALSE(rig.status.cancel_locked);
  EXPECT_GT(rig.status.withdrawals, withdrawals);
  EXPECT_EQ(rig.form.Comm_phase, 0);
}

}  // namespace
}  // namespace verup::testing
