/*
 * Puts a whole session together on one virtual clock and drives it. The constructor writes an
 * image into a folder of its own, attaches the simulated adapter and hands the image to the form;
 * a test may then swap in a scripted device before it presses the button. The press does not
 * advance the clock, so a scripted reply arrives only once a run helper or the test moves time on.
 */
#include "session/session_rig.h"

#include <gtest/gtest.h>

#include <atomic>

namespace verup::testing {

// A tail without CR waits in pending_ for later bytes. An LF sent after a CR opens the next line,
// so "ATS0=2\r\nATS2=43\r" gives "ATS0=2\r" and "\nATS2=43\r".
void ScriptedDevice::OnBytesFromHost(std::string_view bytes) {
  pending_.append(bytes);
  for (;;) {
    size_t end = pending_.find('\r');
    if (pending_.rfind("Y", 0) == 0) end = 0;
    if (end == std::string::npos) return;
    std::string line = pending_.substr(0, end + 1);
    pending_.erase(0, end + 1);
    lines.push_back(line);
    std::string reply = answer_(line);
    if (!reply.empty()) {
      clock_.After(delay_, [this, reply] { line_.SendToHost(reply); });
    }
  }
}

std::string PlainAdapterAnswer(const std::string& line) {
  if (line == "ATE0Q0V1\\Q3\r" || line == "ATE0Q0V1\r") return "\r\nOK\r\n";
  if (line == "ATI3\\I1\r") return "\r\nISDN TA\r\n\r\nMODEL KX550\r\n\r\nOK\r\n";
  if (line == "AT\\I\r") return "\r\n1.00 2004/06/15 REV.B\r\n\r\nOK\r\n";
  if (line == "AT&Vset\r") return "ATE1X4Q1V0\r\nATS0=2\r\n\r\nOK\r\n";
  return "";
}

sim::ImageSpec SessionRig::DefaultImage() {
  sim::ImageSpec image;
  image.version = "2.01";
  image.model_id = "KX550";
  image.body_size = 1249;
  return image;
}

SessionRig::SessionRig(sim::AdapterSettings adapter_settings, sim::ImageSpec image) {
  // The process id separates test programs running side by side, the serial the rigs within one of
  // them.
  static std::atomic<int> serial{0};
  dir = std::filesystem::temp_directory_path() /
        ("verup-session-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  std::filesystem::create_directories(dir);
  image_path = (dir / sim::DefaultImageName(image)).string();
  sim::WriteImage(image_path, image);
  image_body = sim::MakeImageBody(image);

  // The adapter expects this image: its header must declare the body the image carries.
  if (!adapter_settings.load_length && image.body_size >= 4) {
    // A length the test gave is kept; the default body of 1249 bytes gives 1245.
    adapter_settings.load_length = image.body_size - 4;
  }
  adapter = std::make_unique<sim::AdapterModel>(clock, port, std::move(adapter_settings));
  port.AttachDevice(adapter.get());
  // The copies of the settings stay in the test's folder.
  form.Settings_copies_folder = (dir / "state" / "verup").string();
  form.FormCreate(image_path);
  main.boxes.clear();  // the start-up question
}

SessionRig::~SessionRig() {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

ScriptedDevice& SessionRig::UseScript(ScriptedDevice::Answer answer, sim::Micros delay) {
  script = std::make_unique<ScriptedDevice>(clock, port, std::move(answer), delay);
  port.AttachDevice(script.get());
  return *script;
}

void SessionRig::PressJikkou() {
  form.HandleEvent([this] { form.Bt_jikkouClick(); });
}

bool SessionRig::RunUntil(const std::function<bool()>& done, int64_t limit_ms) {
  return clock.RunUntil(done, sim::Ms(limit_ms));
}

// Boxes already shown do not count: with one in the list, the result is boxes[1]. The pointer
// leads into main.boxes, so clearing the list ends its use.
const ShownBox* SessionRig::RunUntilBox(int64_t limit_ms) {
  const size_t before = main.boxes.size();
  if (!RunUntil([&] { return main.boxes.size() > before; }, limit_ms)) return nullptr;
  return &main.boxes[before];
}

bool SessionRig::RunUntilPhase(int phase, int64_t limit_ms) {
  return RunUntil([&] { return form.Comm_phase == phase; }, limit_ms);
}

}  // namespace verup::testing
