// A settings file written back on its own, and from the failure box: identification first, then
// each line as the update's replay sends it (the E, Q and V patch, the LF of the line before, the
// same resends and timers), then the store and the restart; each refused or unanswered line
// reported.
#include <gtest/gtest.h>

#include "session/session_rig.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

// What reaches the adapter after the identification, for this file.
const SettingsFile kFile{"KX550", {"ATE1X4Q1V0", "ATS0=2", "ATS2=43"}};
const std::string kWritten = "ATE0X4Q0V1\r\nATS0=2\r\nATS2=43\r\nAT&W\rAT\\T99\r";

std::string AfterIdentification(const SessionRig& rig) {
  const std::string& written = rig.port.Written();
  const size_t version = written.find("AT\\I\r");
  return version == std::string::npos ? std::string() : written.substr(version + 5);
}

void StartRestore(SessionRig& rig, const SettingsFile& file) {
  rig.form.HandleEvent([&] { rig.form.StartRestore(file, "/kept/settings.txt"); });
}

struct RestoreCase {
  const char* name;
  SettingsFile file;
  const char* text;  // the box at the end
  std::vector<std::string> refused;
  std::vector<std::string> unanswered;
  std::string written;      // after the identification; empty: not checked
  std::string silent = {};  // a command the adapter never answers
};

class RestoreTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreTest, WritesTheFileBackAndReportsEachLineThatDidNotTake) {
  const RestoreCase& c = GetParam();
  SessionRig rig;
  if (!c.silent.empty()) {
    rig.UseScript([&c](const std::string& line) {
      if (CommandOfLine(line) == c.silent) return std::string();
      const std::string plain = PlainAdapterAnswer(line);
      return plain.empty() ? std::string("\r\nOK\r\n") : plain;
    });
  }
  StartRestore(rig, c.file);
  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, c.text);
  EXPECT_EQ(rig.main.boxes.size(), 1u);
  if (!c.written.empty()) {
    EXPECT_EQ(AfterIdentification(rig), c.written);
  }
  if (c.text == std::string(kRestoreDone)) {
    EXPECT_EQ(box->caption, "完了");
    EXPECT_FALSE(box->kept.has_value());
    EXPECT_EQ(rig.status.Gauge(), 100);
  } else if (c.text == std::string(kRestoreOnlyFailed)) {
    EXPECT_EQ(box->caption, "エラー");
    ASSERT_TRUE(box->kept.has_value());
    EXPECT_EQ(box->kept->refused, c.refused);
    EXPECT_EQ(box->kept->unanswered, c.unanswered);
    EXPECT_EQ(box->kept->copy_path, "/kept/settings.txt");
  }
  EXPECT_EQ(rig.main.terminate_requests, 0) << "a restore alone does not end the program";
  EXPECT_FALSE(rig.port.Connected());
  EXPECT_FALSE(rig.status.visible);
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_FALSE(rig.form.Erase_begun_flag);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Files, RestoreTest,
    ::testing::Values(
        RestoreCase{"accepted", kFile, kRestoreDone, {}, {}, kWritten},
        // An unknown command is refused; the rest still goes, the store included.
        RestoreCase{"refused", SettingsFile{"KX550", {"ATE1X4Q1V0", "ATJUNK", "ATS2=43"}},
                    kRestoreOnlyFailed, {"ATJUNK"}, {},
                    "ATE0X4Q0V1\r\nATJUNK\r\nATS2=43\r\nAT&W\rAT\\T99\r"},
        // A line the adapter never answers is sent five times, then the restore ends there.
        RestoreCase{"unanswered", SettingsFile{"KX550", {"ATE1X4Q1V0", "ATS7=60"}},
                    kRestoreOnlyFailed, {}, {"ATS7=60"}, "", "ATS7=60"},
        // A file that names no model goes to any adapter.
        RestoreCase{"no_model_named", SettingsFile{"", kFile.commands}, kRestoreDone, {}, {},
                    kWritten},
        RestoreCase{"other_model", SettingsFile{"KX420", kFile.commands}, kSettingsOtherModel,
                    {}, {}, ""}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

TEST(RestoreTest, AcceptedLinesAreStoredWithTheSessionsAnswerMode) {
  sim::AdapterSettings adapter;
  adapter.listing = "ATE1X4Q1V0\r\nATS0=9\r\n";  // what the adapter holds before
  SessionRig rig(adapter);
  StartRestore(rig, kFile);
  ASSERT_NE(rig.RunUntilBox(900000), nullptr);
  // The simulated adapter keeps each accepted line as text: the file's come last, in effect.
  const std::vector<std::string>& stored = rig.adapter->StoredSettings();
  ASSERT_GE(stored.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(stored.end() - 3, stored.end()),
            (std::vector<std::string>{"ATE0X4Q0V1", "ATS0=2", "ATS2=43"}));
}

TEST(RestoreTest, AnotherModelGetsNoLineAndASilentAdapterIsNoAnswer) {
  {
    SessionRig rig;
    const std::vector<std::string> before = rig.adapter->StoredSettings();
    StartRestore(rig, SettingsFile{"KX420", kFile.commands});
    ASSERT_NE(rig.RunUntilBox(900000), nullptr);
    EXPECT_EQ(AfterIdentification(rig), "");
    EXPECT_EQ(rig.adapter->StoredSettings(), before);
  }
  sim::AdapterSettings silent;
  silent.silent_at = {sim::Step::FirstCommand};
  silent.echo_on_start = false;
  SessionRig rig(silent);
  StartRestore(rig, kFile);
  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kNoAnswer);
}

// The failure box's 設定を書き戻す: the listing of this update goes back on the same port, and a
// program that was to end after the box ends once the restore has.
TEST(RestoreTest, FromTheFailureBoxAfterARefusedLine) {
  sim::AdapterSettings adapter;
  adapter.listing = "ATE1X4Q1V0\r\nATS0=2\r\nATS2=43\r\n";
  adapter.replay.refuse = {1};
  SessionRig rig(adapter);
  rig.main.settings_box_answers = {SettingsBoxAnswer::kRestore};
  std::vector<int> ends_asked_at_box;
  rig.main.while_box_open = [&] { ends_asked_at_box.push_back(rig.main.terminate_requests); };
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.main.boxes.size() == 2; }, 900000));
  EXPECT_EQ(rig.main.boxes[0].text, kRestoreFailed);
  EXPECT_EQ(rig.main.boxes[1].text, kRestoreDone);
  // The program was to end after the failure box: it ends after the restore, not under it.
  EXPECT_EQ(ends_asked_at_box, (std::vector<int>{0, 0}));
  EXPECT_EQ(rig.main.terminate_requests, 1);
  EXPECT_EQ(rig.adapter->StoredSettings(),
            (std::vector<std::string>{"ATE0X4Q0V1", "ATS0=2", "ATS2=43"}));
  EXPECT_FALSE(rig.port.Connected());
}

// A file is judged whole before the port is opened: one line that would take the adapter out of
// the write-back's reach refuses it all, nothing is sent, and the box names each such line.
struct HarmfulCase {
  const char* name;
  std::vector<std::string> commands;
  std::vector<std::string> lines;  // the details' "N行目: command" entries expected
};

class RestoreRefusalTest : public ::testing::TestWithParam<HarmfulCase> {};

TEST_P(RestoreRefusalTest, NothingIsSentAndEachLineIsNamed) {
  const HarmfulCase& c = GetParam();
  SessionRig rig;
  StartRestore(rig, SettingsFile{"KX550", c.commands});
  ASSERT_EQ(rig.main.boxes.size(), 1u);
  const ShownBox& box = rig.main.boxes[0];
  EXPECT_EQ(box.text, kSettingsFileHarmful);
  EXPECT_EQ(box.caption, "エラー");
  for (const std::string& line : c.lines) {
    EXPECT_NE(box.details.find(line), std::string::npos) << box.details;
  }
  EXPECT_EQ(rig.port.OpenCount(), 0);
  EXPECT_EQ(rig.port.Written(), "");
  EXPECT_EQ(rig.form.Comm_phase, 0);
  EXPECT_TRUE(rig.main.enabled);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, RestoreRefusalTest,
    ::testing::Values(
        HarmfulCase{"loader_entry", {"ATE1X4Q1V0", "AT&Vlup"}, {"2行目: AT&Vlup"}},
        HarmfulCase{"loader_request", {"ATE1X4Q1V0", "ATS0=2", "AT%MLR"}, {"3行目: AT%MLR"}},
        HarmfulCase{"factory_reset", {"AT&F"}, {"1行目: AT&F"}},
        HarmfulCase{"reset", {"ATE1X4Q1V0", "ATZ"}, {"2行目: ATZ"}},
        HarmfulCase{"restart", {"ATE1X4Q1V0", "AT\\T99"}, {"2行目: AT\\T99"}},
        HarmfulCase{"quiet_later_in_a_line", {"ATE1X4Q1V0", "ATS0=2Q1"}, {"2行目: ATS0=2Q1"}},
        HarmfulCase{"numeric_codes", {"ATE1X4Q1V0", "ATV0"}, {"2行目: ATV0"}},
        HarmfulCase{"echo_on_a_later_line", {"ATE1X4Q1V0", "ATE1"}, {"2行目: ATE1"}},
        // The first line's digits are set by the write-back only where it has the listing's
        // shape.
        HarmfulCase{"first_line_of_another_shape", {"ATX1Q1&C1"}, {"1行目: ATX1Q1&C1"}},
        HarmfulCase{"lower_case", {"at&f"}, {"1行目: at&f"}},
        HarmfulCase{"answer_and_dial", {"ATA", "ATDT0312345678"}, {"1行目: ATA", "2行目: ATDT"}},
        HarmfulCase{"line_end_characters", {"ATS3=65"}, {"1行目: ATS3=65"}},
        HarmfulCase{"not_a_command", {"ATE1X4Q1V0", "HELLO"}, {"2行目: HELLO"}}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

// The line numbers are those of the file a person edits, comments and blank lines counted.
TEST(RestoreRefusalTest, LineNumbersAreTheFilesAndTooLongAFileIsRefusedWithItsLength) {
  SessionRig rig;
  const SettingsFile file =
      ParseSettingsFile("# model: KX550\n\nATE1X4Q1V0\r\n# a note\nAT&Vlup\n");
  StartRestore(rig, file);
  ASSERT_EQ(rig.main.boxes.size(), 1u);
  EXPECT_NE(rig.main.boxes[0].details.find("5行目: AT&Vlup"), std::string::npos)
      << rig.main.boxes[0].details;

  SessionRig long_rig;
  SettingsFile long_file{"KX550", {"ATE1X4Q1V0"}};
  while (ListingOfCommands(long_file.commands).size() < 10000)
    long_file.commands.push_back("AT&Z1=0312345678");
  StartRestore(long_rig, long_file);
  ASSERT_EQ(long_rig.main.boxes.size(), 1u);
  EXPECT_EQ(long_rig.main.boxes[0].text, kSettingsFileTooLong);
  EXPECT_NE(long_rig.main.boxes[0].details.find("9994 バイトまで"), std::string::npos)
      << long_rig.main.boxes[0].details;
  EXPECT_EQ(long_rig.port.Written(), "");
}

// The failure box of an update that failed in the loader offers no write-back (the loader would
// take its first line for a load header); once the new program runs, it does. A write-back whose
// port will not open returns to the settings.
TEST(RestoreTest, FailureBoxOffersTheWriteBackOnlyOutsideTheLoader) {
  {
    sim::AdapterSettings loader_error;
    loader_error.error_at = {sim::Step::Verdict};
    SessionRig rig(loader_error);
    rig.main.settings_box_answers = {SettingsBoxAnswer::kRestore};
    rig.PressJikkou();
    const ShownBox* box = rig.RunUntilBox(900000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text, kUpdateFailed);
    ASSERT_TRUE(box->kept.has_value());
    EXPECT_FALSE(box->kept->restorable);
    rig.clock.AdvanceMs(60000);
    EXPECT_EQ(rig.main.boxes.size(), 1u) << "no write-back to a loader";
    EXPECT_EQ(rig.form.Session_kind, SessionKind::kUpdate);
  }
  sim::AdapterSettings refused;
  refused.replay.refuse = {1};
  SessionRig rig(refused);
  // The adapter is gone when the write-back is asked for: the port box, then the settings again.
  rig.main.settings_box_answers = {SettingsBoxAnswer::kRestore, SettingsBoxAnswer::kClose};
  rig.main.while_box_open = [&] {
    if (rig.main.boxes.size() == 1) rig.port.SetOpenFails(true);
  };
  rig.PressJikkou();
  ASSERT_NE(rig.RunUntilBox(900000), nullptr);
  ASSERT_EQ(rig.main.boxes.size(), 3u);
  EXPECT_EQ(rig.main.boxes[0].text, kRestoreFailed);
  ASSERT_TRUE(rig.main.boxes[0].kept.has_value());
  EXPECT_TRUE(rig.main.boxes[0].kept->restorable);
  EXPECT_EQ(rig.main.boxes[1].text, kPortUnusable);
  EXPECT_EQ(rig.main.boxes[2].text, kRestoreFailed);
  ASSERT_TRUE(rig.main.boxes[2].kept.has_value());
  EXPECT_EQ(rig.main.boxes[2].kept->copy_path, rig.main.boxes[0].kept->copy_path);
  EXPECT_FALSE(rig.main.boxes[2].kept->copy_path.empty());
}

}  // namespace
}  // namespace verup::testing
