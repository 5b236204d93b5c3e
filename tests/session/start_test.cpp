// 実行: the image name, the header, the start of the session, the response timer and the end.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>

#include "core/port_refusal_text.h"
#include "session/session_rig.h"
#include "support/fake_port.h"

namespace verup::testing {
namespace {

using sim::Step;

TEST(StartTest, EmptyNameAsksForAFile) {
  SessionRig rig;
  rig.main.filename.clear();
  rig.PressJikkou();
  ASSERT_EQ(rig.main.boxes.size(), 1u);
  EXPECT_EQ(rig.main.boxes[0].text, "ファイル名を選択して下さい。");
  EXPECT_EQ(rig.main.boxes[0].caption, "選択確認");
  EXPECT_EQ(rig.main.boxes[0].icon, MsgIcon::Error);
  EXPECT_EQ(rig.port.OpenCount(), 0);
}

// The comparison is with the file-name part alone and respects letter case. A match keeps the full
// path, while any other name is used as it stands, without the rig's folder, and so is not found
// here.
TEST(StartTest, TypedNameReplacesThePathUnlessItIsTheSameName) {
  SessionRig rig;
  // The same name as the stored path's file-name part: the full path stays in use.
  rig.PressJikkou();
  EXPECT_EQ(rig.form.Bpg_filename, rig.image_path);
  EXPECT_EQ(rig.form.Comm_phase, 1);

  SessionRig other;
  other.main.filename = "kx550V201.BIN";  // differs in letter case only: taken as typed
  other.PressJikkou();
  EXPECT_EQ(other.form.Bpg_filename, "kx550V201.BIN");
  ASSERT_EQ(other.main.boxes.size(), 1u);
  EXPECT_EQ(other.main.boxes[0].text, "指定されたファイルが見つかりません。");
  EXPECT_EQ(other.main.boxes[0].caption, "選択確認");
  EXPECT_EQ(other.port.OpenCount(), 0);
}

// Both paths exist, so the missing-file box does not apply. The failure has to come out through
// the form's error guard, which is why errors is counted and boxes stays empty, and it has to come
// before the port is opened.
TEST(StartTest, AFileThatIsNoImageGoesToTheStandardErrorBox) {
  for (const std::string kind : {"short", "directory"}) {
    SessionRig rig;
    const auto path = rig.dir / ("KX" + kind + ".BIN");
    if (kind == "short") {
      std::ofstream(path, std::ios::binary) << std::string(23, '1');
    } else {
      std::filesystem::create_directory(path);
    }
    // The rig's constructor has already given the form a good image; this second call puts the bad
    // path in its place. Boxes are cleared again so that the check below sees only what the press
    // shows.
    rig.form.FormCreate(path.string());
    rig.main.boxes.clear();
    rig.PressJikkou();
    EXPECT_EQ(rig.main.errors.size(), 1u) << kind;
    EXPECT_TRUE(rig.main.boxes.empty()) << kind;
    EXPECT_EQ(rig.port.OpenCount(), 0) << kind;
    EXPECT_EQ(rig.form.Comm_phase, 0) << kind;
  }
}

// The expected values come from SessionRig::DefaultImage: version 2.01, model KX550, body 1249. No
// virtual time runs after the press, so the port holds the first command alone and Send_cnt still
// equals the whole size.
TEST(StartTest, DerivesTheHeaderAndSendsTheFirstCommand) {
  SessionRig rig;
  rig.PressJikkou();
  EXPECT_EQ(rig.form.Bpg_ver, "2.01");
  EXPECT_EQ(rig.form.Bpg_id, "KX550");
  EXPECT_EQ(rig.form.Bpg_size, 1249);
  EXPECT_EQ(rig.form.Send_cnt, 1249);
  EXPECT_EQ(rig.ver.upver, "2.01");
  EXPECT_FALSE(rig.main.enabled);
  EXPECT_EQ(rig.port.Written(), "ATE0Q0V1\\Q3\r");
  EXPECT_EQ(rig.timer2.Interval(), 100);
  // The response timer in ms; FirstAnswerTest sees its expiry as a box at exactly 5000.
  EXPECT_EQ(rig.tm_timeout.Interval(), 5000);
}

TEST(StartTest, UnusablePortIsReportedAndNothingStarts) {
  SessionRig rig;
  rig.port.SetOpenFails(true);
  rig.PressJikkou();
  ASSERT_EQ(rig.main.boxes.size(), 1u);
  EXPECT_EQ(rig.main.boxes[0].text, "指定されたポートは使用できません。");
  EXPECT_EQ(rig.main.boxes[0].caption, "エラー");
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_EQ(rig.form.Comm_phase, 0);
}

// A port whose opening is refused for a reason the person is told.
class RefusingPort : public FakeComPort {
 public:
  explicit RefusingPort(PortRefusal refusal) : refusal_(std::move(refusal)) {}
  // The exception carries the reason twice, as text and as a PortRefusal; the test below follows
  // each to its own place in the box.
  void Open() override { throw EComPort("cannot open /dev/ttyUSB0: Permission denied", refusal_); }

 private:
  PortRefusal refusal_;
};

// The rig's own form is bound to the simulated port, so a second form is built on the refusing one
// and shares the rig's timers and views. Its boxes therefore land in rig.main, and the press has
// to go through this form's HandleEvent, since rig.PressJikkou would drive the other form.
TEST(StartTest, UnusablePortBoxCarriesTheDeviceAndTheReason) {
  SessionRig rig;
  PortRefusal refusal;
  refusal.device = "/dev/ttyUSB0";
  refusal.error = EACCES;
  RefusingPort port(refusal);
  TMain_Form form{port, rig.timer2, rig.tm_timeout, rig.main, rig.status, rig.ver};
  form.FormCreate(rig.image_path);
  rig.main.boxes.clear();
  form.HandleEvent([&] { form.Bt_jikkouClick(); });
  ASSERT_EQ(rig.main.boxes.size(), 1u);
  EXPECT_EQ(rig.main.boxes[0].text, "指定されたポートは使用できません。");
  EXPECT_EQ(rig.main.boxes[0].details, PortRefusalDetails(refusal));
  // The line above compares with the same function the details should come from, so it would still
  // hold if that text lost its advice; this one pins a word of it for EACCES.
  EXPECT_NE(rig.main.boxes[0].details.find("dialout"), std::string::npos);
  // The port's own words go to the log, not into the box.
  EXPECT_EQ(rig.main.boxes[0].log_text, "cannot open /dev/ttyUSB0: Permission denied");
  EXPECT_EQ(form.Comm_phase, 0);
  EXPECT_TRUE(rig.main.enabled);
}

// Nothing, or no "OK", in answer to the first command: the session ends when the response timer
// expires 5 s after it, with the text that says whether anything came back.
struct FirstAnswerCase {
  const char* name;
  bool adapter_attached;
  // Steps at which the attached adapter answers with an error; empty where no adapter is attached.
  std::set<Step> error_at;
  const char* text;
};

class FirstAnswerTest : public ::testing::TestWithParam<FirstAnswerCase> {};

// The press comes at virtual time 0, so the box's time is the full wait of 5000 ms. An answer
// without "OK" does not shorten it: both cases end at the same moment and differ in the text
// alone.
TEST_P(FirstAnswerTest, EndsTheSessionAfterFiveSeconds) {
  const FirstAnswerCase& c = GetParam();
  sim::AdapterSettings adapter;
  adapter.error_at = c.error_at;
  SessionRig rig(adapter);
  // The constructor has attached the adapter by now, so it is taken off again; commands then reach
  // nobody.
  if (!c.adapter_attached) rig.port.AttachDevice(nullptr);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->at_ms, 5000);
  EXPECT_EQ(box->text, c.text);
  EXPECT_EQ(box->caption, "エラー");
  EXPECT_EQ(box->icon, MsgIcon::Error);
  EXPECT_FALSE(rig.port.Connected());
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_EQ(rig.form.Comm_phase, 0);
  // An interval of 0 is the stopped timer; the press had set it to 100.
  EXPECT_EQ(rig.timer2.Interval(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstAnswerTest,
    ::testing::Values(FirstAnswerCase{"no_adapter",
                                      false,
                                      {},
                                      "TAからの応答がありません。接続を確認し、本機TAの電源を\r\n"
                                      "一度切ってから再度電源を入れて立ち上げ直してください。"},
                      FirstAnswerCase{"answer_without_ok",
                                      true,
                                      {Step::FirstCommand},
                                      "TAからの応答が不正です。接続を確認し、本機TAの電源を\r\n"
                                      "一度切ってから再度電源を入れて立ち上げ直してください。"}),
    [](const auto& test) { return std::string(test.param.name); });

// The adapter model is only detached, not destroyed, so the same one can be put back after the
// first session timed out. Each press opens the port once, hence 2, and reaching phase 3 shows
// that the second session gets past its first command.
TEST(StartTest, SecondSessionAfterAFailedOneStartsAgain) {
  SessionRig rig;
  rig.port.AttachDevice(nullptr);
  rig.PressJikkou();
  ASSERT_NE(rig.RunUntilBox(), nullptr);
  rig.port.AttachDevice(rig.adapter.get());
  rig.PressJikkou();
  EXPECT_EQ(rig.form.Comm_phase, 1);
  EXPECT_EQ(rig.port.OpenCount(), 2);
  EXPECT_TRUE(rig.RunUntilPhase(3, 10000));
}

// Ending a session has to be repeatable: the second call finds the port closed and both timers
// stopped, and must neither fail nor open the port again, so the count stays at 1.
TEST(StartTest, TerminateTwiceLeavesTheSameIdleState) {
  SessionRig rig;
  rig.PressJikkou();
  rig.form.Comm_Terminate();
  rig.form.Comm_Terminate();
  EXPECT_EQ(rig.form.Comm_phase, 0);
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_FALSE(rig.port.Connected());
  EXPECT_EQ(rig.timer2.Interval(), 0);
  EXPECT_EQ(rig.tm_timeout.Interval(), 0);
  EXPECT_EQ(rig.port.OpenCount(), 1);
}

}  // namespace
}  // namespace verup::testing
