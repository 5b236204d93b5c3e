// The facts in the boxes: the product box names both models and versions, the wrong-version box
// the version the adapter reports, a silent line its port, device and speed, a refused port the
// program that holds it (in the text), and the completed update its versions and the kept copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "session/session_rig.h"
#include "support/fake_port.h"

namespace verup::testing {
namespace {

using sim::Step;

// Each case makes the adapter's model differ from the image's KX550, so the session stops at the
// wrong-product box. Box text and details are compared whole, so an extra, missing or reordered
// line fails the test.
TEST(BoxFactsTest, ProductBoxNamesTheAdapterAndTheImage) {
  struct Case {
    const char* name;
    sim::AdapterSettings adapter;
    // Everything before the image path, which is known only once the case's rig exists and is
    // appended in the comparison.
    std::string details_start;
  };
  sim::AdapterSettings other_model;
  other_model.model_id = "KX420";
  sim::AdapterSettings no_model;
  no_model.ident_answer = "\r\nISDN TERMINAL ADAPTER\r\nOK\r\n";  // no blank line, no model
  // When no model can be read, the model line carries a placeholder and the adapter's version line
  // is left out altogether.
  for (const Case& c : {Case{"other_model", other_model,
                             "本機TAの機種: KX420\r\n本機TAのバージョン: 1.00\r\n"
                             "ファームウェアファイルの機種: KX550\r\n"
                             "ファームウェアファイルのバージョン: 2.01\r\n"
                             "ファームウェアファイル: "},
                        Case{"no_model_in_the_answer", no_model,
                             "本機TAの機種: (応答から読み取れませんでした)\r\n"
                             "ファームウェアファイルの機種: KX550\r\n"
                             "ファームウェアファイルのバージョン: 2.01\r\n"
                             "ファームウェアファイル: "}}) {
    SessionRig rig(c.adapter);
    rig.PressJikkou();
    const ShownBox* box = rig.RunUntilBox();
    // A failed ASSERT leaves the whole test, so a missing box is never dereferenced, but the cases
    // after it do not run either.
    ASSERT_NE(box, nullptr) << c.name;
    EXPECT_EQ(box->text, text::kWrongProduct) << c.name;
    EXPECT_EQ(box->details, c.details_start + rig.image_path) << c.name;
  }
}

TEST(BoxFactsTest, WrongVersionNamesWhatTheAdapterReports) {
  sim::AdapterSettings adapter;
  // The image carries 2.01, so an adapter that reports 2.00 after the update fails the version
  // check.
  adapter.new_version = "2.00";
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, text::kWrongVersion);
  ASSERT_TRUE(box->kept.has_value());  // the settings were captured: the settings box
  // In the settings box the two versions are expected in the note of the kept settings, not in the
  // box's details.
  EXPECT_EQ(box->kept->note,
            "バージョンアップ後に本機TAが報告したバージョン: 2.00\r\n"
            "ファームウェアファイルのバージョン: 2.01");
  EXPECT_EQ(rig.form.Ta_ver_after, "2.00");
}

TEST(BoxFactsTest, SilentLineNamesPortDeviceAndSpeed) {
  struct Case {
    const char* name;
    std::set<Step> silent_at;
    // Selects the speed: index 0 gives 38400 bps and index 1 gives 115200 bps.
    int bps_index;
    // An empty device drops the device line from the details, as the second case expects.
    std::string device;
    std::string details;
  };
  // In the second case the adapter has already answered earlier commands, yet 0 received bytes are
  // expected: the count is not a total for the session.
  for (const Case& c :
       {Case{"first_command",
             {Step::FirstCommand},
             1,
             "/dev/ttyUSB0",
             "ポート: COM1\r\nデバイス: /dev/ttyUSB0\r\n速度: 115200 bps\r\n受信したバイト数: 0"},
        Case{"version_at_38400",
             {Step::Version},
             0,
             "",
             "ポート: COM1\r\n速度: 38400 bps\r\n受信したバイト数: 0"}}) {
    sim::AdapterSettings adapter;
    adapter.silent_at = c.silent_at;
    // The expected count of 0 leaves no room for echoed command characters.
    adapter.echo_on_start = false;
    SessionRig rig(adapter);
    rig.main.port_device = c.device;
    rig.main.bps_index = c.bps_index;
    rig.PressJikkou();
    const ShownBox* box = rig.RunUntilBox();
    ASSERT_NE(box, nullptr) << c.name;
    EXPECT_EQ(box->text, text::kNoAnswer) << c.name;
    EXPECT_EQ(box->details, c.details) << c.name;
  }
}

TEST(BoxFactsTest, CompletionNamesTheVersionsAndTheKeptCopy) {
  SessionRig rig;
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, text::kComplete);
  EXPECT_EQ(box->caption, text::kCaptionDone);
  EXPECT_EQ(box->icon, MsgIcon::Information);
  ASSERT_FALSE(rig.main.kept_copies.empty());
  // The path of the copy is taken from the main window's record, because the session chooses it
  // during the run.
  EXPECT_EQ(box->details,
            "本機TAのバージョン: 1.00 → 2.01\r\n設定値の控え: " + rig.main.kept_copies[0]);
}

TEST(BoxFactsTest, RestoreNamesTheFileAndTheAdapter) {
  SessionRig rig;
  rig.form.HandleEvent([&] {
    // The settings are handed over in memory; the path is there to be named in the box.
    rig.form.StartRestore(SettingsFile{"KX550", {"ATE1X4Q1V0", "ATS0=2"}}, "/kept/settings.txt");
  });
  const ShownBox* box = rig.RunUntilBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, text::kRestoreDone);
  EXPECT_EQ(box->details,
            "書き戻した設定ファイル: /kept/settings.txt\r\n本機TAの機種: KX550\r\n"
            "本機TAのバージョン: 1.00");
}

// A refused port: the program that holds it is said in the box's text, how to free it in the
// details; a port refused for another reason keeps the text as it was.
class RefusingPort : public FakeComPort {
 public:
  explicit RefusingPort(PortRefusal refusal) : refusal_(std::move(refusal)) {}
  // The form learns the device, error and holder from the exception alone, so the refusal travels
  // inside it.
  void Open() override { throw EComPort("cannot open /dev/ttyUSB0: busy", refusal_); }

 private:
  PortRefusal refusal_;
};

TEST(BoxFactsTest, PortHolderIsSaidInTheText) {
  struct Case {
    const char* name;
    // 0 stands for no known holder; it also selects ENOENT instead of EBUSY below.
    long holder;
    const char* holder_name;
    std::string text;
  };
  for (const Case& c : {Case{"held_by_minicom", 4321, "minicom",
                             "指定されたポートは使用できません。\r\n"
                             "ポートは他のプログラムが使用中です (プロセス 4321 minicom)。"},
                        Case{"held_by_a_nameless_process", 99, "",
                             "指定されたポートは使用できません。\r\n"
                             "ポートは他のプログラムが使用中です (プロセス 99)。"},
                        Case{"missing_device", 0, "", "指定されたポートは使用できません。"}}) {
    SessionRig rig;
    PortRefusal refusal;
    refusal.device = "/dev/ttyUSB0";
    refusal.error = c.holder != 0 ? EBUSY : ENOENT;
    refusal.holder = c.holder;
    refusal.holder_name = c.holder_name;
    // Declared before the form that uses it, so that it outlives the form.
    RefusingPort port(refusal);
    // A second form on the refusing port shares the rig's main window, so its boxes land in
    // rig.main.
    TMain_Form form{port, rig.timer2, rig.tm_timeout, rig.main, rig.status, rig.ver};
    form.FormCreate(rig.image_path);
    // Drops whatever was shown during set-up, so that the count of one below covers the click
    // alone.
    rig.main.boxes.clear();
    // The port refuses within the click itself, so the box is there on return and no simulated
    // time has to pass.
    form.HandleEvent([&] { form.Bt_jikkouClick(); });
    ASSERT_EQ(rig.main.boxes.size(), 1u) << c.name;
    EXPECT_EQ(rig.main.boxes[0].text, c.text) << c.name;
    EXPECT_TRUE(rig.main.boxes[0].details.starts_with("デバイス: /dev/ttyUSB0")) << c.name;
  }
}

}  // namespace
}  // namespace verup::testing
