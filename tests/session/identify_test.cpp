// Phases 1 to 3: identification, version, compatibility and the version dialog.
#include <gtest/gtest.h>

#include "session/session_rig.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

using sim::IdentShape;

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

struct ShapeCase {
  const char* name;
  IdentShape shape;
  bool second_area;
  int fallbacks;  // "AT\I1" sent
};

class IdentShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(IdentShapeTest, ReachesTheVersionDialog) {
  const ShapeCase& c = GetParam();
  sim::AdapterSettings adapter;
  adapter.ident_shape = c.shape;
  adapter.second_firmware_area = c.second_area;
  SessionRig rig(adapter);
  rig.ver.answer = 2;
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.ver.shown == 1; }, 10000));
  EXPECT_EQ(rig.form.Ta_id, "KX550");
  EXPECT_EQ(rig.form.Ta_ver, "1.00");
  EXPECT_EQ(rig.ver.ver, "1.00");
  EXPECT_EQ(rig.ver.upver, "2.01");
  EXPECT_EQ(rig.form.DoubleFW_flag, c.second_area);
  EXPECT_EQ(Count(rig.port.Written(), "AT\\I1\r"), c.fallbacks);
  EXPECT_EQ(Count(rig.port.Written(), "ATI3\\I1\r"), 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, IdentShapeTest,
                         ::testing::Values(ShapeCase{"standard", IdentShape::Standard, false, 0},
                                           ShapeCase{"second_area", IdentShape::Standard, true, 0},
                                           ShapeCase{"one_line", IdentShape::OneLine, false, 0},
                                           ShapeCase{"ok_only", IdentShape::OkOnlyToAti3, true, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(IdentifyTest, SecondAreaFlagIsClearedByALaterSession) {
  sim::AdapterSettings with_area;
  with_area.second_firmware_area = true;
  SessionRig rig(with_area);
  rig.ver.answer = 2;
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.ver.shown == 1; }, 10000));
  ASSERT_TRUE(rig.form.DoubleFW_flag);

  sim::AdapterSettings without_area;
  sim::AdapterModel plain(rig.clock, rig.port, without_area);
  rig.port.AttachDevice(&plain);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.ver.shown == 2; }, 10000));
  EXPECT_FALSE(rig.form.DoubleFW_flag);
}

// An identification alone: the three commands that name model and version, nothing after them,
// and the port closed; an adapter that does not answer leaves both unknown.
TEST(IdentifyTest, IdentificationAloneAsksOnlyModelAndVersion) {
  for (const bool answers : {true, false}) {
    sim::AdapterSettings adapter;
    if (!answers) {
      adapter.echo_on_start = false;
      adapter.silent_at = {sim::Step::FirstCommand};
    }
    SessionRig rig(adapter);
    rig.form.HandleEvent([&] { rig.form.StartIdentify(); });
    ASSERT_TRUE(rig.RunUntil([&] { return rig.form.Comm_phase == 0; }, 60000)) << answers;
    rig.clock.AdvanceMs(60000);  // nothing may follow
    if (answers) {
      EXPECT_EQ(rig.form.Ta_id, "KX550");
      EXPECT_EQ(rig.form.Ta_ver, "1.00");
      EXPECT_EQ(rig.port.Written(), "ATE0Q0V1\\Q3\rATI3\\I1\rAT\\I\r");
      EXPECT_TRUE(rig.main.boxes.empty());
    } else {
      EXPECT_EQ(rig.form.Ta_ver, "");
      ASSERT_EQ(rig.main.boxes.size(), 1u);
      EXPECT_EQ(rig.main.boxes[0].text, kNoAnswer);
    }
    EXPECT_EQ(rig.ver.shown, 0) << answers;
    EXPECT_FALSE(rig.port.Connected()) << answers;
    EXPECT_EQ(rig.adapter->firmware(), sim::AdapterModel::Firmware::Old);
  }
}

// An adapter that answers every line with a bare "OK".
std::string OnlyOk(const std::string&) {
  return "\r\nOK\r\n";
}

TEST(IdentifyTest, BareOkFallsBackThreeTimesThenGivesUp) {
  SessionRig rig;
  rig.UseScript(OnlyOk);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(20000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "製品IDが異なっています。正しいファイルを選択して下さい。");
  EXPECT_EQ(box->caption, "エラー");
  EXPECT_EQ(Count(rig.port.Written(), "AT\\I1\r"), 3);
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_FALSE(rig.port.Connected());
}

TEST(IdentifyTest, UnusableIdentificationEndsWithTheProductIdMessage) {
  for (const std::string answer : {"\r\nMODEL KX550\r\nOK\r\n", "\r\nKX550\r\n\r\nOK\r\n",
                                   "\r\nTA\r\n\r\nMODEL ABCDEFGHIJKLMNOP\r\n\r\nOK\r\n"}) {
    SessionRig rig;
    rig.UseScript([&](const std::string& line) {
      return line.find("I1") != std::string::npos ? answer : std::string("\r\nOK\r\n");
    });
    rig.PressJikkou();
    const ShownBox* box = rig.RunUntilBox(10000);
    ASSERT_NE(box, nullptr) << answer;
    EXPECT_EQ(box->text, "製品IDが異なっています。正しいファイルを選択して下さい。") << answer;
    EXPECT_EQ(rig.ver.shown, 0);
  }
}

TEST(IdentifyTest, ImageForAnotherModelIsRefusedAfterTheVersionIsShown) {
  sim::AdapterSettings adapter;
  adapter.model_id = "KX420";
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(10000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "製品IDが異なっています。正しいファイルを選択して下さい。");
  EXPECT_EQ(rig.ver.ver, "1.00");
  EXPECT_EQ(rig.ver.shown, 0);
  EXPECT_TRUE(rig.main.enabled);
}

// The version answer is taken once it holds more than 24 bytes and its "OK": neither alone is
// enough, since the capture's command goes out at once after it.
TEST(IdentifyTest, VersionAnswerIsTakenWithItsTwentyFifthByteAndItsOk) {
  SessionRig rig;
  rig.UseScript([&](const std::string& line) -> std::string {
    if (line == "AT\\I\r") {
      rig.clock.After(sim::Ms(1000), [&] { rig.port.SendToHost("X"); });
      rig.clock.After(sim::Ms(2000), [&] { rig.port.SendToHost("\r\n\r\nOK\r\n"); });
      return "\r\n1.00 2004/06/15 REV.\r\n";  // 24 bytes
    }
    if (line == "ATI3\\I1\r") return "\r\nTA\r\n\r\nMODEL KX550\r\n\r\nOK\r\n";
    return "\r\nOK\r\n";
  });
  int64_t shown_at = -1;
  rig.ver.while_open = [&] { shown_at = rig.clock.NowMs(); };
  rig.ver.answer = 2;
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.ver.shown == 1; }, 10000));
  ASSERT_EQ(rig.script->lines.back(), "AT\\I\r");
  // Sent at about 200 ms, answered 10 ms later; the 25th byte comes 1 s after the line, the OK
  // 2 s after it.
  EXPECT_GE(shown_at, 2000);
  EXPECT_LT(shown_at, 2400);
  EXPECT_EQ(rig.form.Ta_ver, "1.00");
}

// A whole answer of 24 bytes or fewer holds no version: the response timer ends the session.
TEST(IdentifyTest, ShortVersionAnswerEndsWithTheBadAnswerText) {
  SessionRig rig;
  rig.UseScript([&](const std::string& line) -> std::string {
    if (line == "AT\\I\r") return "\r\n1.00\r\n\r\nOK\r\n";
    if (line == "ATI3\\I1\r") return "\r\nTA\r\n\r\nMODEL KX550\r\n\r\nOK\r\n";
    return "\r\nOK\r\n";
  });
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(10000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kBadAnswer);
  EXPECT_EQ(rig.ver.shown, 0);
}

TEST(IdentifyTest, PollTicksDuringTheDialogDoNothing) {
  SessionRig rig;
  size_t written_before = 0;
  rig.ver.while_open = [&] {
    written_before = rig.port.Written().size();
    EXPECT_EQ(rig.form.Comm_phase, 0);
    rig.port.SendToHost("\r\nOK\r\n");  // late bytes only land in the buffer
    rig.clock.AdvanceMs(60000);
  };
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.ver.shown == 1; }, 10000));
  EXPECT_TRUE(rig.main.boxes.empty());  // the stopped response timer never fired
  // Nothing was sent under the dialog; after はい only the listing request follows.
  EXPECT_EQ(rig.port.Written().substr(written_before), "AT&Vset\r");
  EXPECT_EQ(rig.form.Comm_phase, 4);
  EXPECT_EQ(rig.form.Recv_cnt, 0);  // the capture starts from an empty buffer
}

TEST(IdentifyTest, DeclinedDialogEndsTheSessionSilently) {
  SessionRig rig;
  rig.ver.answer = 2;
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.ver.shown == 1; }, 10000));
  rig.clock.AdvanceMs(10000);
  EXPECT_TRUE(rig.main.boxes.empty());
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_FALSE(rig.port.Connected());
  EXPECT_EQ(rig.form.Comm_phase, 0);
}

}  // namespace
}  // namespace verup::testing
