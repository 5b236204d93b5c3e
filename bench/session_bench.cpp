// Whole updates against the simulated adapter on the virtual clock: the CPU time this process
// spends on one whole update, from 実行 to the final box, with the session's 8, 30 and 35 s
// waits simulated. The virtual clock fixes the line timing by construction, so transfer pacing
// is measured over the real-time line model instead (verup_line_bench).
#include <time.h>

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
  double cpu_ms;
  bool completed;
};

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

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
  // Each update keeps a copy of the settings, as the programs do, but not in the user's folder.
  form.Settings_copies_folder =
      (std::filesystem::temp_directory_path() / "verup-bench-settings").string();
  form.FormCreate(path);
  main.bps_index = bps_index;

  const double start = CpuMs();
  form.Bt_jikkouClick();
  clock.RunUntil([&] { return main.terminate_requests > 0; }, sim::Ms(36000000));
  Result r;
  r.cpu_ms = CpuMs() - start;
  r.completed = !main.boxes.empty() && main.boxes.back().caption == "完了";
  return r;
}

}  // namespace

int main() {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("verup-bench-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(dir);
  bool all_completed = true;
  for (uint32_t body : {64u * 1024, 512u * 1024}) {
    for (int bps_index : {0, 1}) {
      RunUpdate(body, bps_index, dir);  // warms the caches and the allocator
      const Result r = RunUpdate(body, bps_index, dir);
      all_completed = all_completed && r.completed;
      const std::string where =
          std::to_string(body / 1024) + " KiB " + (bps_index == 0 ? "38400" : "115200");
      std::printf("update cpu time (virtual clock) %-15s %7.2f ms  goal <= 20 ms  ratio %.2f%s\n",
                  where.c_str(), r.cpu_ms, r.cpu_ms / 20.0, r.completed ? "" : "  NOT COMPLETED");
    }
  }
  std::filesystem::remove_all(dir);
  return all_completed ? 0 : 1;
}
