// Writes the fuzz targets' starting corpora from the simulator's normal dialogue:
//   make_seeds <outdir>
// <outdir>/answer_rules: every answer the simulated adapter gives in whole updates (with and
// without a second firmware area), once for each rule that reads answers; <outdir>/image_header:
// sample images; <outdir>/session: inputs that leave every choice at the normal dialogue.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/Verup.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"
#include "support/fake_views.h"

namespace {

using namespace verup;
using namespace verup::sim;
namespace fs = std::filesystem;

// Passes everything through and keeps each answer the adapter sends.
class RecordingLine : public HostLine, public Device {
 public:
  explicit RecordingLine(SimPort& port) : port_(port) {}
  void Attach(AdapterModel* model) { model_ = model; }
  void OnBytesFromHost(std::string_view bytes) override { model_->OnBytesFromHost(bytes); }
  void SendToHost(std::string_view bytes) override {
    answers.emplace_back(bytes);
    port_.SendToHost(bytes);
  }
  void SetCts(bool on) override { port_.SetCts(on); }
  void Vanish() override { port_.Vanish(); }
  std::vector<std::string> answers;

 private:
  SimPort& port_;
  AdapterModel* model_ = nullptr;
};

std::vector<std::string> AnswersOfAnUpdate(const std::string& image, bool second_area) {
  AdapterSettings settings;
  settings.second_firmware_area = second_area;
  VirtualClock clock;
  SimPort port(clock);
  RecordingLine line(port);
  AdapterModel adapter(clock, line, settings);
  line.Attach(&adapter);
  port.AttachDevice(&line);
  VirtualTimer timer2(clock), tm_timeout(clock);
  testing::FakeMainView main([&clock] { return clock.NowMs(); });
  testing::FakeStatusView status;
  testing::FakeVerCheckView ver;
  TMain_Form form(port, timer2, tm_timeout, main, status, ver);
  // No copy of the settings on disk for a seed: the update goes on without one.
  form.Settings_copies_folder.clear();
  main.go_on_without_copy = true;
  form.FormCreate(image);
  form.Bt_jikkouClick();
  clock.RunUntil([&] { return main.terminate_requests > 0 || form.Comm_phase == 0; },
                 Ms(int64_t{3600} * 1000));
  return line.answers;
}

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds <outdir>\n";
    return 2;
  }
  const fs::path out = argv[1];
  for (const char* dir : {"answer_rules", "image_header", "session"}) {
    fs::create_directories(out / dir);
  }
  ImageSpec spec;
  spec.body_size = 1249;
  const fs::path image = out / "KX550V201.BIN";
  WriteImage(image.string(), spec);

  int n = 0;
  for (const bool second_area : {false, true}) {
    for (const std::string& answer : AnswersOfAnUpdate(image.string(), second_area)) {
      if (answer.size() < 2) continue;  // erase marks and echoes say little
      // The rule is chosen by the input's last byte: 0 identifier, 2 capture, 3 result codes.
      for (const char rule : {'\0', '\2', '\3'}) {
        Write(out / "answer_rules" / ("answer" + std::to_string(n++)), answer + rule);
      }
    }
  }
  for (const uint32_t body : {0u, 4u, 64u}) {
    ImageSpec sample;
    sample.body_size = body;
    Write(out / "image_header" / ("image" + std::to_string(body)), MakeImage(sample));
  }
  // Every choice of the session harness reads 0 from an input of zeros: the normal dialogue.
  for (const size_t size : {8u, 64u, 512u}) {
    Write(out / "session" / ("normal" + std::to_string(size)), std::string(size, '\0'));
  }
  fs::remove(image);
  std::cout << "seeds in " << out.string() << ": " << n << " answers\n";
  return 0;
}
