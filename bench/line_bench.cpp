// The transfer over each line model in real time, through the production port (watcher thread,
// hand-off to a user-interface thread) and the session's transmit-empty chain:
//  - efficiency: the body's line time over the time from the first block handed to the port to
//    the last byte off the wire (1.0: the line never idled);
//  - the idle gap before each block after the first, p50 and p99.
// The line model times the wire itself, so a late transmit-empty shows as idle line.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core/Verup.h"
#include "serial/loop_timer.h"
#include "serial/posix_com_port.h"
#include "serial/queue_dispatcher.h"
#include "sim/image_maker.h"
#include "sim/line_model.h"
#include "support/fake_views.h"
#include "transfer_figures.h"

namespace {

using namespace verup;
using serial::testing::LoopTimer;
using serial::testing::QueueDispatcher;

// Takes the header and the body and confirms the load.
class Loader : public sim::Device {
 public:
  Loader(sim::HostLine& line, size_t total) : line_(line), total_(total) {}
  void OnBytesFromHost(std::string_view bytes) override {
    received_ += bytes.size();
    if (received_ == total_) line_.SendToHost("\r\nLOADCOMP\r\n");
  }

 private:
  sim::HostLine& line_;
  size_t total_;
  size_t received_ = 0;
};

// The figures, or nothing when the loader did not confirm the load.
std::optional<bench::TransferFigures> RunTransfer(const sim::LineSettings& settings, int bps,
                                                  uint32_t body_size,
                                                  const std::string& image_path) {
  QueueDispatcher ui;
  sim::LineModel line(settings, [&](sim::Scheduler&, sim::HostLine& host) {
    return std::make_unique<Loader>(host, 10 + body_size);
  });
  serial::PosixComPort port(ui, [&line](const std::string&) { return line.Open(); });
  LoopTimer timer2, tm_timeout;
  testing::FakeMainView main([] { return int64_t{0}; });
  testing::FakeStatusView status;
  testing::FakeVerCheckView ver;
  TMain_Form form(port, timer2, tm_timeout, main, status, ver);
  form.Bpg_filename = image_path;
  form.Bpg_size = form.Send_cnt = static_cast<int32_t>(body_size);
  form.Bpg_stamp = ReadImageHeader(image_path).stamp;
  main.bps_index = bps == 38400 ? 0 : 1;
  form.Comm1Open();
  if (!form.Comm1_Open_flag) return std::nullopt;
  form.Comm_phase = 10;
  std::strcpy(form.Buf, "\r\nCOM\r\n");
  form.Recv_cnt = 7;
  form.Comm1Rx_phase10();
  ui.RunUntil(
      [&] {
        timer2.Tick();
        tm_timeout.Tick();
        return form.Comm_phase == 13 || form.Comm_phase == 0;
      },
      std::chrono::milliseconds(120000));

  const sim::WireRecord record = line.Record();
  // writes[0] is the load header, the rest are the blocks.
  if (form.Comm_phase != 13 || record.writes.size() < 3) return std::nullopt;
  return bench::FiguresOf(record, body_size);
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("verup-line-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const sim::LineSettings lines[] = {sim::LineSettings::Uart(16), sim::LineSettings::Uart(0),
                                     sim::LineSettings::Usb(sim::Ms(1)),
                                     sim::LineSettings::Usb(sim::Ms(16))};
  bool all_completed = true;
  for (const int bps : {115200, 38400}) {
    // About three seconds of line time each.
    const uint32_t body = bps == 115200 ? 32768 : 12288;
    sim::ImageSpec image;
    image.body_size = body;
    const std::string path = (dir / ("KX550V201-" + std::to_string(bps) + ".BIN")).string();
    sim::WriteImage(path, image);
    for (const sim::LineSettings& settings : lines) {
      const std::optional<bench::TransferFigures> figures = RunTransfer(settings, bps, body, path);
      all_completed = all_completed && figures;
      bench::PrintFigures(settings.Name() + " " + std::to_string(bps),
                          figures ? &*figures : nullptr);
    }
  }
  std::filesystem::remove_all(dir);
  return all_completed ? 0 : 1;
}
