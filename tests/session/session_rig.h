// A whole utility without a window or a wire: the session over a simulated port on a virtual
// clock, with the simulated adapter (or a scripted device) at the far end and views that record.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Verup.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"
#include "support/fake_views.h"

namespace verup::testing {

// A device that answers each CR-terminated line with what `answer` returns for it (nothing for
// an empty result), `delay` after the line arrived. The loader's single "Y" is a line of its own.
class ScriptedDevice : public sim::Device {
 public:
  using Answer = std::function<std::string(const std::string& line)>;
  ScriptedDevice(sim::Scheduler& clock, sim::HostLine& line, Answer answer,
                 sim::Micros delay = sim::Ms(10))
      : clock_(clock), line_(line), answer_(std::move(answer)), delay_(delay) {}
  void OnBytesFromHost(std::string_view bytes) override;
  std::vector<std::string> lines;  // every line received, CR included

 private:
  sim::Scheduler& clock_;
  sim::HostLine& line_;
  Answer answer_;
  sim::Micros delay_;
  std::string pending_;
};

// Answers of a plain adapter (model "KX550", version "1.00", no second area, a short listing)
// to the commands before the loader; "" for anything else.
std::string PlainAdapterAnswer(const std::string& line);

class SessionRig {
 public:
  explicit SessionRig(sim::AdapterSettings adapter = {}, sim::ImageSpec image = DefaultImage());
  ~SessionRig();

  static sim::ImageSpec DefaultImage();

  // Replaces the adapter model by a scripted device.
  ScriptedDevice& UseScript(ScriptedDevice::Answer answer, sim::Micros delay = sim::Ms(10));

  // Presses 実行 as the window does: through the form's error guard.
  void PressJikkou();
  // Runs virtual time until `done` holds; false when `limit_ms` passed first.
  bool RunUntil(const std::function<bool()>& done, int64_t limit_ms);
  // Runs until a message box has been shown (or the limit passed); the box, or nullptr.
  const ShownBox* RunUntilBox(int64_t limit_ms = 600000);
  // Runs until the session is in `phase`.
  bool RunUntilPhase(int phase, int64_t limit_ms = 600000);

  std::filesystem::path dir;
  std::string image_path;
  std::string image_body;
  sim::VirtualClock clock;
  sim::SimPort port{clock};
  std::unique_ptr<sim::AdapterModel> adapter;
  std::unique_ptr<ScriptedDevice> script;
  sim::VirtualTimer timer2{clock};
  sim::VirtualTimer tm_timeout{clock};
  FakeMainView main{[this] { return clock.NowMs(); }};
  FakeStatusView status;
  FakeVerCheckView ver;
  TMain_Form form{port, timer2, tm_timeout, main, status, ver};
};

}  // namespace verup::testing
