// While no dialog shows what the session does (asking the adapter, reading its settings, taking
// it to its loader), the main window is told, and told again when that is over: before every box
// and dialog, and when the progress dialog takes over.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "session/session_rig.h"

namespace verup::testing {
namespace {

using sim::Step;

std::vector<std::string> Said(const FakeMainView& main) {
  std::vector<std::string> said;
  for (const FakeMainView::BusyChange& change : main.busy)
    said.push_back(change.what);
  return said;
}

TEST(BusyTest, FromTheFirstCommandToTheProgressDialogExceptUnderTheVersionDialog) {
  for (const bool second_area : {false, true}) {
    sim::AdapterSettings adapter;
    adapter.second_firmware_area = second_area;
    SessionRig rig(adapter);
    std::string busy_under_version_dialog = "(not shown)";
    rig.ver.while_open = [&] { busy_under_version_dialog = rig.main.busy_now; };
    bool busy_when_the_dialog_showed = true;
    rig.PressJikkou();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.status.visible; }, 120000)) << second_area;
    busy_when_the_dialog_showed = !rig.main.busy_now.empty();
    EXPECT_EQ(Said(rig.main),
              (std::vector<std::string>{text::kBusyAsking, "", text::kBusyReadingSettings,
                                        text::kBusyPreparingLoader, ""}))
        << second_area;
    EXPECT_EQ(rig.main.busy[0].at_ms, 0) << second_area;  // from 実行 on
    EXPECT_EQ(busy_under_version_dialog, "") << second_area;
    EXPECT_FALSE(busy_when_the_dialog_showed) << second_area;
    ASSERT_NE(rig.RunUntilBox(), nullptr);
    EXPECT_EQ(Said(rig.main).size(), 5u) << "nothing more after the progress dialog showed";
  }
}

// A silent adapter: busy for the five seconds of the first answer's wait, not under the box.
TEST(BusyTest, EndsBeforeTheBoxOfASilentAdapter) {
  sim::AdapterSettings adapter;
  adapter.silent_at = {Step::Identification};
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, text::kNoAnswer);
  EXPECT_EQ(Said(rig.main), (std::vector<std::string>{text::kBusyAsking, ""}));
  EXPECT_EQ(rig.main.busy[1].at_ms, box->at_ms);
  ASSERT_FALSE(rig.main.busy_under_boxes.empty());
  EXPECT_EQ(rig.main.busy_under_boxes.back(), "");
}

// The question whether to go on without a copy of the settings is not asked under a busy window.
TEST(BusyTest, EndsBeforeTheQuestionAboutAMissingCopy) {
  SessionRig rig;
  rig.form.Settings_copies_folder = (rig.dir / "image-as-folder" / "x").string();
  std::ofstream(rig.dir / "image-as-folder") << "a file where the folder should be";
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.main.copy_questions.empty(); }, 60000));
  EXPECT_EQ(Said(rig.main),
            (std::vector<std::string>{text::kBusyAsking, "", text::kBusyReadingSettings, ""}));
  EXPECT_EQ(rig.main.busy_under_boxes.back(), "");
  EXPECT_EQ(rig.main.busy_now, "");
}

}  // namespace
}  // namespace verup::testing
