// The captured settings are kept on disk before the loader is asked for, so that nothing the
// program or the machine does from the erase on can take their only copy; and when no copy can
// be written the user decides, before anything on the adapter changes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/settings_copies.h"
#include "core/system_reason.h"
#include "session/session_rig.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

namespace fs = std::filesystem;

size_t FilesIn(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return 0;
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

bool LoaderAsked(const SessionRig& rig) {
  return rig.port.Written().find("AT&Vlup") != std::string::npos;
}

TEST(SettingsCopyTest, IsOnDiskBeforeTheLoaderIsAskedForAndNamedInTheFailureBox) {
  SessionRig rig;
  const fs::path folder = rig.form.Settings_copies_folder;
  int copies_when_loader_asked = -1;
  rig.UseScript([&](const std::string& line) {
    if (line.find("AT&Vlup") != std::string::npos) {
      copies_when_loader_asked = static_cast<int>(FilesIn(folder));
    }
    return PlainAdapterAnswer(line);
  });
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return copies_when_loader_asked >= 0; }, 60000));
  EXPECT_EQ(copies_when_loader_asked, 1);
  ASSERT_EQ(rig.main.kept_copies.size(), 1u);
  const std::string path = rig.main.kept_copies[0];
  EXPECT_EQ(fs::path(path).parent_path(), folder);
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  // The settings file with what became of the update so far among its comments.
  std::string expected = SettingsFileText(
      "ATE1X4Q1V0\r\nATS0=2\r\n",
      SettingsFileHeader{"KX550", "1.00", "2.01", "COM1", rig.form.Val_header.time});
  expected.insert(expected.find("ATE1X4Q1V0"),
                  "# outcome: update in progress, settings not yet written back\n");
  EXPECT_EQ(text, expected);
  EXPECT_EQ(OutcomeOfCopy(text), CopyOutcome::kInProgress);
  EXPECT_NE(rig.main.log.find(path), std::string::npos) << rig.main.log;
  EXPECT_TRUE(rig.main.copy_questions.empty());
}

TEST(SettingsCopyTest, FailureBoxAfterTheEraseNamesTheCopy) {
  sim::AdapterSettings adapter;
  adapter.replay.unanswered = {1};
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->kept.has_value());
  ASSERT_EQ(rig.main.kept_copies.size(), 1u);
  EXPECT_EQ(box->kept->copy_path, rig.main.kept_copies[0]);
  EXPECT_NE(KeptSettingsDetails(*box->kept).find(rig.main.kept_copies[0]), std::string::npos);
  EXPECT_TRUE(fs::exists(box->kept->copy_path));
}

// The copy says what became of the update's settings, once that is known: stored by the update,
// not written back, written back later from the failure box, or never at risk.
struct OutcomeCase {
  const char* name;
  std::function<void(sim::AdapterSettings&)> setup;
  std::vector<SettingsBoxAnswer> box_answers;
  CopyOutcome outcome;
};

class CopyOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(CopyOutcomeTest, TheCopySaysWhatBecameOfTheSettings) {
  const OutcomeCase& c = GetParam();
  sim::AdapterSettings adapter;
  if (c.setup) c.setup(adapter);
  SessionRig rig(adapter);
  rig.main.settings_box_answers = c.box_answers;
  rig.PressJikkou();
  ASSERT_TRUE(
      rig.RunUntil([&] { return rig.form.Comm_phase == 0 && !rig.main.boxes.empty(); }, 900000));
  rig.clock.AdvanceMs(900000);  // a restore from the box runs to its end
  ASSERT_EQ(rig.main.kept_copies.size(), 1u);
  std::ifstream in(rig.main.kept_copies[0], std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(OutcomeOfCopy(content.str()), c.outcome) << content.str();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CopyOutcomeTest,
    ::testing::Values(
        OutcomeCase{"completed", nullptr, {}, CopyOutcome::kStored},
        OutcomeCase{"refused_line",
                    [](sim::AdapterSettings& a) { a.replay.refuse = {1}; },
                    {},
                    CopyOutcome::kNotWrittenBack},
        OutcomeCase{"restored_from_the_box",
                    [](sim::AdapterSettings& a) { a.replay.refuse = {1}; },
                    {SettingsBoxAnswer::kRestore},
                    CopyOutcome::kRestoredLater},
        OutcomeCase{"loader_error",
                    [](sim::AdapterSettings& a) { a.error_at = {sim::Step::Verdict}; },
                    {},
                    CopyOutcome::kNotWrittenBack},
        OutcomeCase{"stopped_before_the_erase",
                    [](sim::AdapterSettings& a) { a.silent_at = {sim::Step::LoaderPrompt}; },
                    {},
                    CopyOutcome::kNotErased}),
    [](const auto& test) { return std::string(test.param.name); });

struct NoCopyCase {
  const char* name;
  bool go_on;
};

class NoCopyTest : public ::testing::TestWithParam<NoCopyCase> {};

TEST_P(NoCopyTest, TheUserDecidesBeforeAnythingChanges) {
  SessionRig rig;
  // A folder that cannot be made: a file stands where its parent should be.
  std::ofstream(rig.dir / "plain") << "x";
  rig.form.Settings_copies_folder = (rig.dir / "plain" / "verup").string();
  rig.main.go_on_without_copy = GetParam().go_on;
  // What had gone to the adapter when the question came: the fake answers it at once.
  bool loader_asked_before_question = true;
  rig.main.on_copy_question = [&] { loader_asked_before_question = LoaderAsked(rig); };
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.main.copy_questions.empty(); }, 60000));
  const int64_t asked_at = rig.clock.NowMs();
  const std::string& question = rig.main.copy_questions[0];
  EXPECT_EQ(question.find(kNoSettingsCopy), 0u) << question;
  EXPECT_NE(question.find("plain"), std::string::npos) << "the reason names the folder";
  // Why, in the words of the interface rather than the system's English.
  EXPECT_NE(question.find(": " + ReasonForUser(ENOTDIR) + ")"), std::string::npos) << question;
  EXPECT_NE(ReasonForUser(ENOTDIR), std::strerror(ENOTDIR));
  EXPECT_FALSE(loader_asked_before_question);
  EXPECT_NE(rig.main.log.find("settings copy failed"), std::string::npos);

  if (!GetParam().go_on) {
    rig.clock.AdvanceMs(60000);
    EXPECT_FALSE(LoaderAsked(rig));
    EXPECT_TRUE(rig.form.No_copy_stop_flag);
    EXPECT_FALSE(rig.form.Erase_begun_flag);
    EXPECT_FALSE(rig.port.Connected());
    EXPECT_TRUE(rig.main.enabled);
    EXPECT_TRUE(rig.main.boxes.empty()) << "no failure box: nothing failed";
    EXPECT_EQ(rig.adapter->firmware(), sim::AdapterModel::Firmware::Old);
    return;
  }
  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kComplete);
  EXPECT_GT(box->at_ms, asked_at);
  EXPECT_FALSE(rig.form.No_copy_stop_flag);
  EXPECT_TRUE(rig.main.kept_copies.empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, NoCopyTest,
                         ::testing::Values(NoCopyCase{"declined", false},
                                           NoCopyCase{"went_on", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace verup::testing
