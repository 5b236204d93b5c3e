// The adapter after the update: the settings lines written back, answered per its rules, and
// recorded exactly as they came.
#include <gtest/gtest.h>

#include <functional>

#include "core/dialogue.h"
#include "scripted_host.h"
#include "support/captured_text.h"

namespace verup::sim::testing {
namespace {

// The second and third lines are alike: an answered line followed by the same bytes is a new
// line, not a repeat.
const std::string kListing = "ATE1X4Q1V0&C1\r\nATS0=000\r\nATS0=000\r\n";

// The lines the utility writes back for `listing`, cut by its own capture and replay rules.
std::vector<std::string> CapturedLines(const std::string& listing) {
  return verup::testing::ReplayLinesOf(verup::testing::CapturedText(listing));
}

// Sends the lines as the utility does, repeating an unanswered one up to four times and giving up
// after that; returns per line sent the answers to its sends ("OK", "ERROR", "-" for none),
// separated by spaces.
std::vector<std::string> WriteBack(ScriptedHost& host, const std::vector<std::string>& lines) {
  std::vector<std::string> trails;
  for (const auto& line : lines) {
    std::string trail;
    for (int send = 1; send <= 5; ++send) {
      const std::string answer = host.Exchange(line, 300);
      if (!trail.empty()) trail += ' ';
      trail += answer == kOk ? "OK" : answer == kError ? "ERROR" : answer.empty() ? "-" : answer;
      if (!answer.empty()) break;
    }
    trails.push_back(trail);
    if (trail.ends_with('-')) break;
  }
  return trails;
}

struct ReplayCase {
  const char* name;
  std::function<void(AdapterSettings&)> configure;
  std::vector<std::string> answers;
  bool complete;  // "AT\T99" accepted after a store
  bool finished;  // "AT\T99" answered at all
};

class ReplayTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ReplayTest, AnswersPerRuleAndRecordsEveryLineExactly) {
  AdapterSettings s = QuickSettings();
  s.listing = kListing;
  GetParam().configure(s);
  ScriptedHost host(s);
  DriveToReplay(host, MakeImage(ImageSpec{}));
  ASSERT_EQ(host.model.phase(), AdapterModel::Phase::Replay);

  const std::vector<std::string> lines = CapturedLines(kListing);
  ASSERT_EQ(lines.size(), 5u);
  ASSERT_EQ(lines[0], "ATE0X4Q0V1&C1\r");
  const std::vector<std::string> answers = WriteBack(host, lines);
  EXPECT_EQ(answers, GetParam().answers);
  EXPECT_EQ(host.model.ReplayedLines(),
            std::vector<std::string>(lines.begin(), lines.begin() + answers.size()));
  EXPECT_EQ(host.model.ReplayComplete(), GetParam().complete);
  EXPECT_EQ(host.model.Finished(), GetParam().finished);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReplayTest,
    ::testing::Values(
        ReplayCase{
            "AllAccepted", [](AdapterSettings&) {}, {"OK", "OK", "OK", "OK", "OK"}, true, true},
        ReplayCase{"RefusedByIndex",
                   [](AdapterSettings& s) { s.replay.refuse = {1}; },
                   {"OK", "ERROR", "OK", "OK", "OK"},
                   true,
                   true},
        ReplayCase{"RefusedByText",
                   [](AdapterSettings& s) { s.replay.refuse_text = {"AT&W"}; },
                   // Nothing stored: the restart is refused as well.
                   {"OK", "OK", "OK", "ERROR", "ERROR"},
                   false,
                   true},
        ReplayCase{"LastLineNeverAnswered",
                   [](AdapterSettings& s) { s.replay.unanswered = {4}; },
                   {"OK", "OK", "OK", "OK", "- - - - -"},
                   false,
                   false},
        ReplayCase{"AnsweredOnTheThirdSend",
                   [](AdapterSettings& s) {
                     s.replay.answer_on_send = {{2, 3}};
                   },
                   {"OK", "OK", "- - OK", "OK", "OK"},
                   true,
                   true},
        ReplayCase{"AllRefused",
                   [](AdapterSettings& s) { s.error_at = {Step::Replay}; },
                   {"ERROR", "ERROR", "ERROR", "ERROR", "ERROR"},
                   false,
                   true},
        ReplayCase{"AllSilent",
                   [](AdapterSettings& s) { s.silent_at = {Step::Replay}; },
                   {"- - - - -"},
                   false,
                   false}),
    [](const ::testing::TestParamInfo<ReplayCase>& param) {
      return std::string(param.param.name);
    });

TEST(ReplayRepeatTest, RepeatsKeepTheLineNumberAndCountTheirSends) {
  AdapterSettings s = QuickSettings();
  s.listing = kListing;
  s.replay.answer_on_send = {{1, 3}};
  ScriptedHost host(s);
  DriveToReplay(host, MakeImage(ImageSpec{}));
  const std::vector<std::string> lines = CapturedLines(kListing);
  WriteBack(host, {lines[0], lines[1], lines[2]});

  const auto& sends = host.model.ReplaySends();
  ASSERT_EQ(sends.size(), 5u);
  const std::pair<int, int> line_and_send[] = {{0, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 1}};
  for (size_t i = 0; i < sends.size(); ++i) {
    EXPECT_EQ(sends[i].line, line_and_send[i].first) << i;
    EXPECT_EQ(sends[i].send, line_and_send[i].second) << i;
  }
  EXPECT_EQ(sends[3].answer, kOk);
  EXPECT_EQ(sends[1].answer, "");
}

TEST(ReplaySettingsTest, AnUnpatchedListingLineSilencesAndEchoesWhatFollows) {
  AdapterSettings s = QuickSettings();
  s.listing = kListing;
  ScriptedHost host(s);
  DriveToReplay(host, MakeImage(ImageSpec{}));
  // E1 Q1 V0 as listed: quiet from now on, and echo on.
  EXPECT_EQ(host.Exchange("ATE1X4Q1V0&C1\r"), "");
  EXPECT_EQ(host.Exchange("\nATS0=000\r"), "\nATS0=000\r");
  EXPECT_TRUE(host.model.modes().echo);
  EXPECT_TRUE(host.model.modes().quiet);
  EXPECT_FALSE(host.model.modes().verbose);
}

TEST(ReplayEndTest, WithAnEmptyListingTheNewVersionEndsTheDialogue) {
  AdapterSettings s = QuickSettings();
  s.listing.clear();
  ScriptedHost host(s);
  int finished = 0;
  host.model.SetOnFinished([&] { ++finished; });
  DriveToReplay(host, MakeImage(ImageSpec{}));
  EXPECT_TRUE(host.model.Finished());
  EXPECT_FALSE(host.model.ReplayComplete());
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace verup::sim::testing
