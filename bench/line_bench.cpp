// The transfer over each line model in real time, through the production port (watcher thread,
// hand-off to a user-interface thread) and the session's transmit-empty chain:
//  - efficiency: the body's line time over the time from the first block handed to the port to
//    the last byte off the wire (1.0: the line never idled);
//  - the idle gap before each block after the first, p50 and p99.
// The line model times the wire itself, so a late transmit-empty shows as idle line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Verup.h"
#include "serial/loop_timer.h"
#include "serial/posix_com_port.h"
#include "serial/queue_dispatcher.h"
#include "sim/image_maker.h"
#include "sim/line_model.h"
#include "support/fake_views.h"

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

struct Result {
  double efficiency = 0;
  double gap_p50_ms = 0;
  double gap_p99_ms = 0;
  bool completed = false;
};

Result RunTransfer(const sim::LineSettings& settings, int bps, uint32_t body_size,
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
  if (!form.Comm1_Open_flag) return {};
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

  Result r;
  r.completed = form.Comm_phase == 13;
  const sim::WireRecord record = line.Record();
  if (!r.completed || record.writes.size() < 3) return r;
  // writes[0] is the load header, the rest are the blocks.
  const int64_t first_block = record.writes[1].handed_ns;
  const double line_ns = static_cast<double>(body_size) * static_cast<double>(record.byte_ns);
  r.efficiency = line_ns / static_cast<double>(record.last_end_ns - first_block);
  std::vector<int64_t> gaps;
  for (size_t i = 2; i < record.writes.size(); ++i)
    gaps.push_back(record.writes[i].idle_ns);
  std::sort(gaps.begin(), gaps.end());
  const auto at = [&](double q) {
    return static_cast<double>(
               gaps[static_cast<size_t>(q * static_cast<double>(gaps.size() - 1))]) /
           1e6;
  };
  r.gap_p50_ms = at(0.50);
  r.gap_p99_ms = at(0.99);
  return r;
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
      const Result r = RunTransfer(settings, bps, body, path);
      all_completed = all_completed && r.completed;
      const std::string where = settings.Name() + " " + std::to_string(bps);
      if (!r.completed) {
        std::printf("transfer %-26s did not complete\n", where.c_str());
        continue;
      }
      std::printf("transfer efficiency %-26s %6.3f  goal >= 0.95  ratio %.2f\n", where.c_str(),
                  r.efficiency, r.efficiency / 0.95);
      std::printf("idle gap p50        %-26s %6.3f ms\n", where.c_str(), r.gap_p50_ms);
      std::printf("idle gap p99        %-26s %6.3f ms  goal <= 0.5 ms  ratio %.2f\n", where.c_str(),
                  r.gap_p99_ms, r.gap_p99_ms / 0.5);
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(dir);
  return all_completed ? 0 : 1;
}
