// When an update ends after the erase without having written every captured setting back, the
// failure box keeps its text, caption and icon and offers the settings: the lines that were
// refused or never answered, and the listing as the adapter sent it.
#include <gtest/gtest.h>

#include "session/session_rig.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

using sim::Step;

const char* const kListing = "ATE1X4Q1V0\r\nATS0=2\r\nATS2=43\r\n";

struct KeptCase {
  const char* name;
  std::function<void(sim::AdapterSettings&)> fault;
  const char* text;
  bool program_ends;
  std::vector<std::string> refused;
  std::vector<std::string> unanswered;
};

class KeptSettingsTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptSettingsTest, FailureBoxOffersTheCapturedSettings) {
  const KeptCase& c = GetParam();
  sim::AdapterSettings adapter;
  adapter.listing = kListing;
  c.fault(adapter);
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, c.text);
  EXPECT_EQ(box->caption, "エラー");
  EXPECT_EQ(box->icon, MsgIcon::Error);
  ASSERT_TRUE(box->kept.has_value());
  EXPECT_EQ(box->kept->listing, kListing);  // as listed: E1, Q1 and V0 unpatched
  EXPECT_EQ(box->kept->refused, c.refused);
  EXPECT_EQ(box->kept->unanswered, c.unanswered);
  EXPECT_EQ(rig.main.terminate_requests, c.program_ends ? 1 : 0);
  EXPECT_EQ(rig.main.boxes.size(), 1u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Paths, KeptSettingsTest,
    ::testing::Values(
        // Without the store the adapter refuses to restart as well.
        KeptCase{"refused_lines", [](sim::AdapterSettings& a) { a.replay.refuse = {1, 3}; },
                 kRestoreFailed, true, {"ATS0=2", "AT&W", "AT\\T99"}, {}},
        KeptCase{"unanswered_line", [](sim::AdapterSettings& a) { a.replay.unanswered = {2}; },
                 kRestoreFailed, false, {}, {"ATS2=43"}},
        KeptCase{"refused_then_unanswered",
                 [](sim::AdapterSettings& a) { a.replay.refuse = {0}; a.replay.unanswered = {1}; },
                 kRestoreFailed, false, {"ATE0X4Q0V1"}, {"ATS0=2"}},
        KeptCase{"no_restart_after_the_load",
                 [](sim::AdapterSettings& a) { a.load_restart = sim::kNever; },
                 kNoRestart, true, {}, {}},
        KeptCase{"wrong_version", [](sim::AdapterSettings& a) { a.new_version = "2.00"; },
                 kWrongVersion, false, {}, {}},
        KeptCase{"loader_error_after_the_body",
                 [](sim::AdapterSettings& a) { a.error_at = {Step::Verdict}; },
                 kUpdateFailed, false, {}, {}},
        KeptCase{"silent_erase", [](sim::AdapterSettings& a) { a.silent_at = {Step::Erase}; },
                 kUpdateFailed, false, {}, {}}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

// Before the erase the adapter still holds its settings: the boxes stay as they are.
TEST(KeptSettingsTest, NoSettingsOfferedBeforeTheEraseOrWhenNothingWasCaptured) {
  struct Case {
    const char* name;
    std::function<void(sim::AdapterSettings&)> fault;
  };
  for (const Case& c : {
           Case{"silent_model_confirmation",
                [](sim::AdapterSettings& a) { a.silent_at = {Step::ModelConfirm}; }},
           Case{"nothing_captured_wrong_version",
                [](sim::AdapterSettings& a) {
                  a.listing = "";
                  a.new_version = "2.00";
                }},
       }) {
    SCOPED_TRACE(c.name);
    sim::AdapterSettings adapter;
    c.fault(adapter);
    SessionRig rig(adapter);
    rig.PressJikkou();
    const ShownBox* box = rig.RunUntilBox(900000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->caption, "エラー");
    EXPECT_FALSE(box->kept.has_value());
  }
}

}  // namespace
}  // namespace verup::testing
