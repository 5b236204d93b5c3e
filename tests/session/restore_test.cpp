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
  std::string written;  // after the identification; empty: not checked
};

class RestoreTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreTest, WritesTheFileBackAndReportsEachLineThatDidNotTake) {
  const RestoreCase& c = GetParam();
  SessionRig rig;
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
        RestoreCase{"unanswered", SettingsFile{"KX550", {"ATE1X4Q1V0", "HELLO"}},
                    kRestoreOnlyFailed, {}, {"HELLO"}, ""},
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

}  // namespace
}  // namespace verup::testing
