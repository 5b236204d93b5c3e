// Whole updates against the simulated adapter on the virtual clock, for three figures:
//  - pacing: the transfer's virtual duration over the bare line time of its bytes (1.00 would
//    mean the 50-byte blocks, paced by transmit-empty, keep the line busy all the time);
//  - speed: virtual seconds simulated per second of this machine's time;
//  - memory: the peak resident size of the process.
// Figures on a shared machine are only meaningful as ratios within one run.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/Verup.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"
#include "support/fake_views.h"

namespace {

using namespace verup;

struct Result {
  double transfer_virtual_s;
  double line_time_s;
  double total_virtual_s;
  double wall_s;
  bool completed;
};

Result RunUpdate(uint32_t body_size, int bps_index, const std::string& dir) {
  sim::ImageSpec image;
  image.body_size = body_size;
  const std::string path = dir + "/" + sim::DefaultImageName(image);
  sim::WriteImage(path, image);

  sim::VirtualClock clock;
  sim::SimPort port(clock);
  sim::AdapterModel adapter(clock, port, sim::AdapterSettings{});
  port.AttachDevice(&adapter);
  sim::VirtualTimer timer2(clock), tm_timeout(clock);
  testing::FakeMainView main([&] { return clock.NowMs(); });
  testing::FakeStatusView status;
  testing::FakeVerCheckView ver;
  TMain_Form form(port, timer2, tm_timeout, main, status, ver);
  form.FormCreate(path);
  main.bps_index = bps_index;

  const auto start = std::chrono::steady_clock::now();
  form.Bt_jikkouClick();
  clock.RunUntil([&] { return form.Comm_phase == 11; }, sim::Ms(600000));
  const int64_t transfer_start = clock.Now();
  clock.RunUntil([&] { return form.Comm_phase == 12; }, sim::Ms(36000000));
  const int64_t transfer_end = clock.Now();
  clock.RunUntil([&] { return main.terminate_requests > 0; }, sim::Ms(600000));
  const auto wall = std::chrono::steady_clock::now() - start;

  const double bps = bps_index == 0 ? 38400.0 : 115200.0;
  Result r;
  r.transfer_virtual_s = static_cast<double>(transfer_end - transfer_start) / 1e6;
  r.line_time_s = static_cast<double>(body_size) * 10.0 / bps;
  r.total_virtual_s = static_cast<double>(clock.Now()) / 1e6;
  r.wall_s = std::chrono::duration<double>(wall).count();
  r.completed = !main.boxes.empty() && main.boxes.back().caption == "完了";
  return r;
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("verup-bench-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(dir);
  std::printf("%-10s %-7s %-9s %-14s %-16s %s\n", "body", "bps", "complete", "pacing ratio",
              "virtual/wall", "peak RSS KiB");
  for (uint32_t body : {64u * 1024, 512u * 1024}) {
    for (int bps_index : {0, 1}) {
      const Result r = RunUpdate(body, bps_index, dir);
      std::printf("%-10u %-7s %-9s %-14.3f %-16.0f %ld\n", body,
                  bps_index == 0 ? "38400" : "115200", r.completed ? "yes" : "NO",
                  r.transfer_virtual_s / r.line_time_s, r.total_virtual_s / r.wall_s, PeakRssKiB());
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
