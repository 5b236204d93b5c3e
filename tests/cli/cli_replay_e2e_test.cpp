// Recorded dialogue logs as tests: verup-cli runs against `verup-sim --replay LOG` on a
// pseudo-terminal and must end each session as it ended when the log was recorded.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "child_run.h"
#include "cli/outcome.h"
#include "cli_test_rig.h"
#include "core/Verup.h"
#include "support/tool_process.h"

namespace verup::cli {
namespace {

using testing::ChildResult;
using testing::CliTestDir;
using testing::ToolProcess;

// A session waits 30 s for the adapter's restart, and a silent one probes a while longer; the
// limit only ends a hang.
constexpr int kRunLimitMs = 200000;

// The logs and the image they were recorded with.
const std::string kFixtures = VERUP_REPLAY_FIXTURES;

std::string Plain(const char* session_text) {
  std::string plain;
  for (const char* c = session_text; *c != '\0'; ++c)
    if (*c != '\r') plain += *c;
  return plain;
}

struct ReplayCase {
  const char* name;
  const char* log;
  ExitCode code;
  const char* message;
  // The log ends with the adapter's last answer, so the replay is over when the session is; a
  // silent restart's log ends with a probe, after which the host closes the port by itself.
  bool ends_by_itself;
  // Seed of the body of another image of the fixture's length to load instead of the fixture's
  // (0: the fixture's image).
  uint32_t other_seed = 0;
  // What the simulator must report as departing from the log (nullptr: nothing).
  const char* departure = nullptr;
};

void PrintTo(const ReplayCase& c, std::ostream* os) {
  *os << c.name;
}

class CliReplay : public ::testing::TestWithParam<ReplayCase> {
 protected:
  CliTestDir dir_;
};

TEST_P(CliReplay, ReproducesTheRecordedOutcome) {
  const ReplayCase& c = GetParam();
  std::vector<std::string> sim_args{"--replay", kFixtures + "/" + c.log};
  if (c.ends_by_itself) sim_args.push_back("--exit-after-complete");
  const auto sim_err = dir_.Path("sim-stderr.txt");
  ToolProcess sim(VERUP_SIM_TOOL, sim_args, sim_err.string());
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  std::string image = kFixtures + "/KX550V201.BIN";
  if (c.other_seed != 0) {
    sim::ImageSpec spec;
    spec.body_size = 2000;
    spec.seed = c.other_seed;
    image = dir_.Image(spec);
  }

  const ChildResult run = testing::RunChild(
      VERUP_CLI_TOOL, {"--port", port, "--yes", image},
      {{"XDG_RUNTIME_DIR", dir_.RuntimeDir()}, {"XDG_STATE_HOME", dir_.StateDir()}}, kRunLimitMs);

  EXPECT_EQ(run.exit_code, static_cast<int>(c.code)) << run.err;
  EXPECT_NE(run.err.find(Plain(c.message)), std::string::npos) << run.err;
  // Every command the log shows came and every answer went out: the replay ended by itself.
  if (c.ends_by_itself) {
    EXPECT_EQ(sim.Finish(0), 0);
  } else {
    EXPECT_EQ(sim.Finish(SIGTERM), 0);
  }
  const std::string reported = testing::ReadWhole(sim_err);
  if (c.departure == nullptr) {
    EXPECT_EQ(reported.find("replay:"), std::string::npos) << reported;
  } else {
    EXPECT_NE(reported.find(c.departure), std::string::npos) << reported;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, CliReplay,
    ::testing::Values(ReplayCase{"Completed", "completed.log", ExitCode::kCompleted,
                                 text::kComplete, true},
                      ReplayCase{"RefusedLine", "refused-line.log", ExitCode::kRestoreFailed,
                                 text::kRestoreFailed, true},
                      ReplayCase{"SilentRestart", "silent-restart.log", ExitCode::kNoRestart,
                                 text::kNoRestart, false},
                      // Another image of the same length: its body is taken by its length, and
                      // the difference reported.
                      ReplayCase{"OtherImageSameLength", "completed.log", ExitCode::kCompleted,
                                 text::kComplete, true, 2, "the body differs from the log's"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace verup::cli
