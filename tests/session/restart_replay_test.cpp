// Phases 12 to 15: the restart after the load, the version check, the settings replay and the
// final message; and whole updates from 実行 to the completion box.
#include <gtest/gtest.h>

#include "session/session_rig.h"
#include "sim/settings_listing.h"
#include "support/captured_text.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

// Derives the expected lines from a listing with the shared helpers, where the two tables below
// spell them out byte for byte. The refused-line test compares with this.
std::vector<std::string> ReplayLines(const std::string& listing) {
  return ReplayLinesOf(CapturedText(listing));
}

// Every line written back, byte for byte, for the two built-in listing shapes: the first line with
// its E, Q and V digits set to 0, 0 and 1, each later line after the LF that ended the one
// before, blank lines left out, a CR where the listing's last line had no end, then the store
// and the restart.
const std::vector<std::string> kBuiltInWrittenBack = {
    "ATE0X4Q0V1&C1&D2&K3\\Q3\\V2\\N3%C1\r",
    "\nATS0=000S2=043S3=013S4=010S5=008S6=002S7=060S8=002S10=014\r",
    "\nATS12=050S18=000S25=005S30=000S34=001S40=000S45=000S46=000\r",
    "\nAT&E0&L0&O0&P0&R0&S0&T0&Y0\r",
    "\nAT*N1*B0*C1*A1*D0*F1*G0*H0\r",
    "\nAT%B64000%D0%L0%N0\r",
    "\nAT&Z0=\r",
    "\nAT&Z1=0312345678\r",
    "\nAT&Z2=0312345679\r",
    "\nAT*S1=1234*S2=5678\r",
    "\nATS60=000S61=000S62=001S63=000\r",
    "\nAT\\G0\\J0\\X0\r",
    "\nAT&W\r",
    "AT\\T99\r",
};
// The last settings line has no LF to hand on, so the store goes out as a bare "AT&W" here,
// against "\nAT&W" in the table above.
const std::vector<std::string> kSpreadWrittenBack = {
    "ATE0X4Q0V1\r",
    "\nAT&C1&D2\r",
    "\nAT&K3\\Q3\\V2\r",
    "\nATS0=000\r",
    "\nATS2=043S3=013\r",
    "\nAT%B64000\r",
    "\nAT&Z1=0312345678\r",
    "\nAT*S1=1234*S2=5678\r",
    "\nAT\\G0\\J0\\X0\r",
    "AT&W\r",
    "AT\\T99\r",
};

// What the adapter keeps after the store: the lines' commands without their line ends.
std::vector<std::string> CommandsOf(const std::vector<std::string>& written) {
  // Works on a copy of each line, so the table itself stays as written. For example "\nAT&Z0=\r"
  // becomes "AT&Z0=".
  std::vector<std::string> commands;
  for (std::string line : written) {
    if (line.starts_with('\n')) line.erase(0, 1);
    // Taken off without a check: every entry passed in must end in CR, or its last real character
    // would be lost, and an empty entry is not allowed.
    line.pop_back();  // CR
    // The store and the restart are sent like settings lines but are not settings, so they are not
    // expected among the stored ones.
    if (line != "AT&W" && line != "AT\\T99") commands.push_back(line);
  }
  return commands;
}

// One row is one complete update: the path (with or without the second area), the listing, and how
// the adapter's answers are cut up on their way in.
struct WholeCase {
  const char* name;
  bool second_area;
  std::string listing;
  // Points at one of the tables above, which must outlive the test; the same table serves several
  // rows.
  const std::vector<std::string>* written;
  size_t piece;          // 0: each answer whole
  uint32_t random_seed;  // pieces of 1 to 40 bytes from this seed, unless 0
};

class WholeUpdateTest : public ::testing::TestWithParam<WholeCase> {};

// Runs from the button to the first box, then checks both ends: what the user was shown, and what
// the adapter model received, runs and stored.
TEST_P(WholeUpdateTest, CompletesWithTheBodyAndTheSettingsOnTheAdapter) {
  const WholeCase& c = GetParam();
  sim::AdapterSettings adapter;
  adapter.second_firmware_area = c.second_area;
  adapter.listing = c.listing;
  SessionRig rig(adapter);
  rig.port.SetReceivePiece(c.piece);
  // Set after the fixed size, so a row with a seed gets random pieces although its piece column
  // says 16.
  if (c.random_seed != 0) rig.port.SetReceivePieceRandom(c.random_seed, 40);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(600000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kComplete);
  EXPECT_EQ(box->caption, "完了");
  EXPECT_EQ(box->icon, MsgIcon::Information);
  // The completion box is the only one: a successful update shows no question or warning on the
  // way.
  EXPECT_EQ(rig.main.boxes.size(), 1u);
  EXPECT_EQ(rig.main.terminate_requests, 1);
  // Compared inside EXPECT_TRUE, so a mismatch reports just false instead of printing both bodies.
  EXPECT_TRUE(rig.adapter->ReceivedBody() == rig.image_body);
  EXPECT_EQ(rig.adapter->ReplayedLines(), *c.written);
  EXPECT_TRUE(rig.adapter->ReplayComplete());
  EXPECT_EQ(rig.adapter->firmware(), sim::AdapterModel::Firmware::New);
  // ReplayedLines shows what was sent; this shows that the adapter also kept it, in the same
  // order.
  EXPECT_EQ(rig.adapter->StoredSettings(), CommandsOf(*c.written));
  EXPECT_EQ(rig.status.Gauge(), 100);
  EXPECT_FALSE(rig.status.visible);
  EXPECT_FALSE(rig.port.Connected());
  ::testing::Test::RecordProperty("virtual_ms", static_cast<int>(box->at_ms));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Paths, WholeUpdateTest,
    ::testing::Values(
        WholeCase{"one_area", false, sim::BuiltInListing(), &kBuiltInWrittenBack, 16, 0},
        WholeCase{"second_area", true, sim::BuiltInListing(), &kBuiltInWrittenBack, 16, 0},
        WholeCase{"spread_listing", false, sim::SpreadListing(), &kSpreadWrittenBack, 16, 0},
        WholeCase{"spread_listing_second_area", true, sim::SpreadListing(), &kSpreadWrittenBack,
                  16, 0},
        WholeCase{"byte_by_byte", false, sim::BuiltInListing(), &kBuiltInWrittenBack, 1, 0},
        WholeCase{"whole_answers", true, sim::SpreadListing(), &kSpreadWrittenBack, 0, 0},
        WholeCase{"random_pieces_1", false, sim::BuiltInListing(), &kBuiltInWrittenBack, 16, 1},
        WholeCase{"random_pieces_2", true, sim::SpreadListing(), &kSpreadWrittenBack, 16, 2},
        WholeCase{"random_pieces_3", false, sim::SpreadListing(), &kSpreadWrittenBack, 16, 3},
        WholeCase{"random_pieces_4", true, sim::BuiltInListing(), &kBuiltInWrittenBack, 16, 4}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

// The machine is kept awake from the erase request until the last settings line was answered,
// and not at all for a session that ends before the erase.
TEST(KeepAwakeTest, FromTheEraseToTheEndOfTheWriteBack) {
  SessionRig rig;
  // Gives each keep-awake record the port's writes up to that moment, so the checks below can
  // place the switch among the commands. It has to be set before the session starts.
  rig.main.last_written = [&rig] { return rig.port.Written(); };
  rig.PressJikkou();
  ASSERT_NE(rig.RunUntilBox(600000), nullptr);
  ASSERT_EQ(rig.main.keep_awake.size(), 2u);
  EXPECT_TRUE(rig.main.keep_awake[0].on);
  EXPECT_TRUE(rig.main.keep_awake[0].written.ends_with("AT&Vlup\rY"));  // before the 2nd Y
  EXPECT_FALSE(rig.main.keep_awake[1].on);
  EXPECT_TRUE(rig.main.keep_awake[1].written.ends_with("AT\\T99\r"));
  // Equal to the final writes: nothing more goes to the port once the machine may sleep again.
  EXPECT_EQ(rig.main.keep_awake[1].written, rig.port.Written());

  sim::AdapterSettings other;
  other.model_id = "KX999";
  SessionRig refused(other);
  refused.PressJikkou();
  ASSERT_NE(refused.RunUntilBox(60000), nullptr);
  // Empty means no release either: a session that never asked to stay awake must not switch it
  // off.
  EXPECT_TRUE(refused.main.keep_awake.empty());
}

// The adapter never comes back, so the wait runs its full length. Ten opens fit probes 5 s apart
// from 30 s to 75 s, with the give-up 500 ms after the last: 30000 + 9 * 5000 + 500 = 75500.
TEST(RestartTest, FirstProbeAtThirtySecondsAndGiveUpAtSeventyFiveAndAHalf) {
  sim::AdapterSettings adapter;
  adapter.load_restart = sim::kNever;
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(13, 120000));
  const int64_t entry = rig.clock.NowMs();
  // Read at the start of the wait and compared below with the time really taken, so the announced
  // limit has to be exact here.
  const int64_t give_up_ms = rig.form.RestartWaitGiveUpMs();
  EXPECT_EQ(rig.status.caption, "再起動中");
  EXPECT_EQ(rig.status.msg, "再起動中です。");
  EXPECT_TRUE(rig.status.msg2_visible);
  EXPECT_FALSE(rig.status.gauge_visible);
  EXPECT_FALSE(rig.status.cancel_enabled);
  // The response timer is off during this wait, so the give-up is what ends it.
  EXPECT_EQ(rig.tm_timeout.Interval(), 0);
  // The count runs from the start of the session, so the opens of this wait are measured as a
  // difference.
  const int opens = rig.port.OpenCount();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.port.OpenCount() > opens; }, 60000));
  EXPECT_EQ(rig.clock.NowMs() - entry, 30000);
  const ShownBox* box = rig.RunUntilBox(120000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->at_ms - entry, 75500);
  EXPECT_EQ(give_up_ms, 75500);
  EXPECT_EQ(box->text,
            "本器の再起動が確認できません\r\n"
            "一度切ってから再度電源を入れて立ち上げ直してください。");
  EXPECT_EQ(rig.port.OpenCount() - opens, 10);
  EXPECT_EQ(rig.main.terminate_requests, 1);
  EXPECT_FALSE(rig.status.visible);
}

// A version other than the expected one stops the session before any settings line is written, and
// the main window is usable again instead of being asked to close.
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
  EXPECT_EQ(rig.form.Ta_ver_after, "2.00");
}

// With no settings lines the store and the restart are left out too, since ReplayedLines would
// list them. The update still counts as complete and asks the program to end.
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

// Lines count from 0, so the second one is refused. The refusal is only remembered: the remaining
// lines, the store and the restart still go out, and the failure is told at the end. The program
// is asked to end as after a success, unlike when a line gets no answer.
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
  // The length is asserted first because the entries are then read by index.
  const auto& sends = rig.adapter->ReplaySends();
  ASSERT_GE(sends.size(), 3u);
  EXPECT_EQ(sends[0].line, 0);
  EXPECT_EQ(sends[1].line, 0);
  EXPECT_EQ(sends[1].send, 2);
  EXPECT_EQ(sends[1].bytes, sends[0].bytes);
  EXPECT_EQ(sends[2].line, 1);
  EXPECT_EQ(sends[2].send, 1);
}

// Five sends 20 s apart, at 0, 20, 40, 60 and 80 s, each with its own 20 s to be answered: 5 *
// 20000 = 100000.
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
  // Giving up on a line ends only the session, and the main window is enabled again.
  EXPECT_EQ(rig.main.terminate_requests, 0);
  EXPECT_TRUE(rig.main.enabled);
  const auto& sends = rig.adapter->ReplaySends();
  EXPECT_EQ(sends.size(), 6u);  // line 0 once, line 1 five times, nothing after
  EXPECT_EQ(sends.back().line, 1);
  EXPECT_EQ(sends.back().send, 5);
}

}  // namespace
}  // namespace verup::testing
