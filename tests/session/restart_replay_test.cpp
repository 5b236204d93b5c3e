// Phases 12 to 15: the restart after the load, the version check, the settings replay and the
// final message; and whole updates from 実行 to the completion box.
#include <gtest/gtest.h>

#include "session/session_rig.h"
#include "support/captured_text.h"

namespace verup::testing {
namespace {

const char* const kRestoreFailed =
    "本機のバージョンアップは完了しましたが、\r\n"
    "バージョンアップ前の設定値に戻すのに失敗しました。\r\n"
    "\r\n"
    "設定値を確認し、必要であれば再度設定して下さい。";
const char* const kComplete =
    "本機のバージョンアップが完了しました。\r\n"
    "\r\n"
    "\r\n"
    "ユーティリティを終了します。";

std::vector<std::string> ReplayLines(const std::string& listing) {
  return ReplayLinesOf(CapturedText(listing));
}

struct WholeCase {
  const char* name;
  bool second_area;
};

class WholeUpdateTest : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeUpdateTest, CompletesWithTheBodyAndTheSettingsOnTheAdapter) {
  sim::AdapterSettings adapter;
  adapter.second_firmware_area = GetParam().second_area;
  const std::string listing = adapter.listing;
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(600000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kComplete);
  EXPECT_EQ(box->caption, "完了");
  EXPECT_EQ(box->icon, MsgIcon::Information);
  EXPECT_EQ(rig.main.boxes.size(), 1u);
  EXPECT_EQ(rig.main.terminate_requests, 1);
  EXPECT_TRUE(rig.adapter->ReceivedBody() == rig.image_body);
  const std::vector<std::string> expected = ReplayLines(listing);
  ASSERT_GE(expected.size(), 3u);
  EXPECT_EQ(expected.back(), "AT\\T99\r");
  EXPECT_EQ(rig.adapter->ReplayedLines(), expected);
  EXPECT_EQ(rig.status.Gauge(), 100);
  EXPECT_FALSE(rig.status.visible);
  EXPECT_FALSE(rig.port.Connected());
  ::testing::Test::RecordProperty("virtual_ms", static_cast<int>(box->at_ms));
}

INSTANTIATE_TEST_SUITE_P(Paths, WholeUpdateTest,
                         ::testing::Values(WholeCase{"one_area", false},
                                           WholeCase{"second_area", true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RestartTest, FirstProbeAtThirtySecondsAndGiveUpAtSeventyFiveAndAHalf) {
  sim::AdapterSettings adapter;
  adapter.load_restart = sim::kNever;
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(13, 120000));
  const int64_t entry = rig.clock.NowMs();
  EXPECT_EQ(rig.status.caption, "再起動中");
  EXPECT_EQ(rig.status.msg, "再起動中です。");
  EXPECT_TRUE(rig.status.msg2_visible);
  EXPECT_FALSE(rig.status.gauge_visible);
  EXPECT_FALSE(rig.status.cancel_enabled);
  EXPECT_EQ(rig.tm_timeout.Interval(), 0);
  const int opens = rig.port.OpenCount();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.port.OpenCount() > opens; }, 60000));
  EXPECT_EQ(rig.clock.NowMs() - entry, 30000);
  const ShownBox* box = rig.RunUntilBox(120000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->at_ms - entry, 75500);
  EXPECT_EQ(box->text,
            "本器の再起動が確認できません\r\n"
            "一度切ってから再度電源を入れて立ち上げ直してください。");
  EXPECT_EQ(rig.port.OpenCount() - opens, 10);
  EXPECT_EQ(rig.main.terminate_requests, 1);
  EXPECT_FALSE(rig.status.visible);
}

TEST(RestartTest, WrongVersionAfterTheRestartEndsOnlyTheSession) {
  sim::AdapterSettings adapter;
  adapter.new_version = "2.00";
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(600000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text,
            "バージョンアップに失敗しました\r\n"
            "一度切ってから再度電源を入れて立ち上げ直してください。");
  EXPECT_EQ(box->caption, "エラー");
  EXPECT_EQ(rig.main.terminate_requests, 0);
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_TRUE(rig.adapter->ReplayedLines().empty());
}

TEST(RestartTest, NothingCapturedCompletesAtOnce) {
  sim::AdapterSettings adapter;
  adapter.listing = "";
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(600000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kComplete);
  EXPECT_EQ(box->caption, "完了");
  EXPECT_TRUE(rig.adapter->ReplayedLines().empty());
  EXPECT_EQ(rig.main.terminate_requests, 1);
  EXPECT_TRUE(rig.port.Written().ends_with("AT\\I\r"));
}

TEST(ReplayTest, RefusedLineStillReplaysTheRestAndEndsWithTheFailureText) {
  sim::AdapterSettings adapter;
  adapter.replay.refuse = {1};
  const std::vector<std::string> expected = ReplayLines(adapter.listing);
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(600000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kRestoreFailed);
  EXPECT_EQ(box->caption, "エラー");
  EXPECT_EQ(box->icon, MsgIcon::Error);
  EXPECT_EQ(rig.adapter->ReplayedLines(), expected);
  EXPECT_EQ(rig.status.Gauge(), 100);
  EXPECT_EQ(rig.main.terminate_requests, 1);
}

TEST(ReplayTest, LineAnsweredAfterItsSecondSendGoesOn) {
  sim::AdapterSettings adapter;
  adapter.replay.answer_on_send = {{0, 2}};
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(600000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->caption, "完了");
  const auto& sends = rig.adapter->ReplaySends();
  ASSERT_GE(sends.size(), 3u);
  EXPECT_EQ(sends[0].line, 0);
  EXPECT_EQ(sends[1].line, 0);
  EXPECT_EQ(sends[1].send, 2);
  EXPECT_EQ(sends[1].bytes, sends[0].bytes);
  EXPECT_EQ(sends[2].line, 1);
  EXPECT_EQ(sends[2].send, 1);
}

TEST(ReplayTest, LineNeverAnsweredEndsTheSessionAHundredSecondsAfterItsFirstSend) {
  sim::AdapterSettings adapter;
  adapter.replay.unanswered = {1};
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(15, 600000));
  const std::string line0 = rig.form.Send_cmd;
  ASSERT_TRUE(rig.RunUntil([&] { return rig.form.Send_cmd != line0; }, 60000));
  const int64_t first_send = rig.clock.NowMs();
  const ShownBox* box = rig.RunUntilBox(600000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->at_ms - first_send, 100000);
  EXPECT_EQ(box->text, kRestoreFailed);
  EXPECT_EQ(rig.main.terminate_requests, 0);
  EXPECT_TRUE(rig.main.enabled);
  const auto& sends = rig.adapter->ReplaySends();
  EXPECT_EQ(sends.size(), 6u);  // line 0 once, line 1 five times, nothing after
  EXPECT_EQ(sends.back().line, 1);
  EXPECT_EQ(sends.back().send, 5);
}

}  // namespace
}  // namespace verup::testing
