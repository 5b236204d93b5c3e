// verup-cli end to end, as a script runs it (standard input not a terminal, --yes): the termios
// port on the simulator's pseudo-terminal, the simulated adapter answering in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_run.h"
#include "cli/display_width.h"
#include "cli/outcome.h"
#include "cli/run_summary.h"
#include "cli_test_rig.h"
#include "core/Verup.h"
#include "core/kept_settings.h"
#include "core/settings_copies.h"
#include "json_manual.h"
#include "logind_stand_in.h"
#include "sim/settings_listing.h"
#include "support/captured_text.h"
#include "support/fake_serial_tree.h"
#include "support/tool_process.h"
#include "system/instance_lock.h"
#include "system/port_guard.h"

namespace verup::cli {
namespace {

using testing::CapturedText;
using testing::ChildResult;
using testing::CliTestDir;
using testing::FakeSerialTree;
using testing::ReadWhole;
using testing::ToolProcess;

// A whole update takes the adapter's restart wait of 30 s at least; the limit only ends a hang.
constexpr int kRunLimitMs = 200000;

std::string Plain(const char* session_text) {
  std::string plain;
  for (const char* c = session_text; *c != '\0'; ++c)
    if (*c != '\r') plain += *c;
  return plain;
}

class CliUpdate : public ::testing::Test {
 protected:
  // The machine the program sees has the ports of `tree`; by default none, so that an adapter
  // of the machine that runs the tests is never taken. Its system bus is `system_bus`; by
  // default none, so that no test keeps the machine that runs it awake.
  // A Japanese user's run, whatever locales the machine has; `language` overrides that.
  ChildResult RunCli(std::vector<std::string> args, const FakeSerialTree* tree = nullptr,
                     const std::map<std::string, std::string>& language = {{"LC_ALL", "C.UTF-8"},
                                                                           {"LANGUAGE", "ja"}},
                     const std::string& system_bus = "") {
    std::map<std::string, std::string> env = language;
    env.insert(
        {{"XDG_RUNTIME_DIR", dir_.RuntimeDir()},
         {"XDG_STATE_HOME", state_home_},
         {"VERUP_SYS_ROOT", tree ? tree->Sys() : dir_.Path("no-sys").string()},
         {"VERUP_DEV_ROOT", tree ? tree->Dev() : dir_.Path("no-dev").string()},
         {"DBUS_SYSTEM_BUS_ADDRESS",
          system_bus.empty() ? "unix:path=" + dir_.Path("no-system-bus").string() : system_bus}});
    return testing::RunChild(VERUP_CLI_TOOL, std::move(args), env, kRunLimitMs);
  }
  std::string Image(const std::string& model = "KX550") {
    sim::ImageSpec spec;
    spec.model_id = model;
    spec.body_size = 20000;
    return dir_.Image(spec);
  }

  // The run's --json file as the manual pages (English and Japanese) describe it, of `mode` and
  // `code`.
  static void ExpectJsonAsDocumented(const std::filesystem::path& json, const std::string& mode,
                                     ExitCode code) {
    static const testing::JsonDescription manual = testing::ReadJsonDescription(VERUP_CLI_MANUAL);
    static const testing::JsonDescription japanese =
        testing::ReadJsonDescription(VERUP_CLI_MANUAL_JA);
    const std::string text = ReadWhole(json);
    EXPECT_EQ(testing::JsonMismatches(text, manual), "") << text;
    EXPECT_EQ(testing::JsonMismatches(text, japanese), "") << "ja: " << text;
    EXPECT_NE(text.find("\"mode\": \"" + mode + "\","), std::string::npos) << text;
    EXPECT_NE(text.find("\"exit_code\": " + std::to_string(static_cast<int>(code)) + ","),
              std::string::npos)
        << text;
  }

  CliTestDir dir_;
  std::string state_home_ = dir_.StateDir();
};

struct WholeUpdateCase {
  const char* name;
  std::vector<std::string> sim_args;
};

void PrintTo(const WholeUpdateCase& c, std::ostream* os) {
  *os << c.name;
}

class CliWholeUpdate : public CliUpdate, public ::testing::WithParamInterface<WholeUpdateCase> {};

TEST_P(CliWholeUpdate, WritesTheBodyAndTheSettingsBackAndExitsZero) {
  const auto body_out = dir_.Path("body.bin");
  const auto lines_out = dir_.Path("lines.bin");
  std::vector<std::string> sim_args{"--exit-after-complete", "--mlr-restart", "1000",
                                    "--load-restart",        "1000",          "--body-out",
                                    body_out.string(),       "--lines-out",   lines_out.string()};
  sim_args.insert(sim_args.end(), GetParam().sim_args.begin(), GetParam().sim_args.end());
  ToolProcess sim(VERUP_SIM_TOOL, sim_args);
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  const std::string image = Image();
  const auto log = dir_.Path("dialogue.log");
  const auto json = dir_.Path("outcome.json");

  system::testing::LogindStandIn logind;

  const ChildResult run =
      RunCli({"--port", port, "--yes", "--log", log.string(), "--json", json.string(), image},
             nullptr, {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "ja"}}, logind.Address());

  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The machine was kept from sleeping once, with a lock that blocks, and let go.
  ASSERT_EQ(logind.Calls().size(), 1u);
  EXPECT_EQ(logind.Calls()[0].mode, "block");
  EXPECT_EQ(logind.Held(), 0);
  EXPECT_NE(run.err.find(Plain(text::kComplete)), std::string::npos) << run.err;
  // Each state of the progress dialog, with its bar at the end in plain lines.
  EXPECT_NE(run.out.find("消去中: 機器のプログラムを消去中です。\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("20000 / 20000 バイト"), std::string::npos) << run.out;
  // The settings' bar reaches 100 % with the last line stored, before the closing line.
  const size_t settings = run.out.find("設定中: 設定値をバージョンアップ前の値に戻しています。\n");
  ASSERT_NE(settings, std::string::npos) << run.out;
  const size_t closing = run.out.find("結果: 完了  KX550V201.BIN  KX550 1.00 → 2.01", settings);
  ASSERT_NE(closing, std::string::npos) << run.out;
  EXPECT_NE(run.out.rfind("] 100%\n", closing), std::string::npos) << run.out;
  EXPECT_GT(run.out.rfind("] 100%\n", closing), settings) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no redrawing on a pipe";
  ExpectJsonAsDocumented(json, "update", ExitCode::kCompleted);
  const std::string outcome = ReadWhole(json);
  for (const char* part :
       {"\"outcome\": \"updated\",", "\"version_after\": \"2.01\",", "\"image_model\": \"KX550\",",
        "\"bytes_sent\": 20000,", "\"bytes_total\": 20000,", "\"settings\": \"restored\","}) {
    EXPECT_NE(outcome.find(part), std::string::npos) << part << "\n" << outcome;
  }
  EXPECT_EQ(sim.Finish(0), 0);  // the simulator saw the whole dialogue and the port closed
  sim::ImageSpec spec;
  spec.body_size = 20000;
  EXPECT_TRUE(ReadWhole(body_out) == sim::MakeImageBody(spec));
  EXPECT_TRUE(ReadWhole(lines_out) == CapturedText(sim::BuiltInListing()));
  // The dialogue log holds both directions with their times, after a header that says what ran,
  // and ends with the outcome.
  const std::string logged = ReadWhole(log);
  const std::vector<std::string> notes = [&] {
    std::vector<std::string> found;
    std::istringstream lines(logged);
    for (std::string line; std::getline(lines, line);)
      if (line.size() > 26 && line.compare(24, 2, "# ") == 0) found.push_back(line.substr(26));
    return found;
  }();
  ASSERT_GE(notes.size(), 6u) << logged.substr(0, 800);
  EXPECT_EQ(notes[0], "verup-cli 3.0.0");
  EXPECT_EQ(notes[1].rfind("command line: verup-cli --port " + port + " --yes --log ", 0), 0u);
  EXPECT_EQ(notes[2], "port: " + port);
  EXPECT_EQ(notes[3], "image: " + image + " (model KX550, version 2.01, 20000 body bytes)");
  EXPECT_EQ(notes[notes.size() - 2].rfind("result: 結果: 完了  KX550V201.BIN", 0), 0u)
      << notes[notes.size() - 2];
  EXPECT_EQ(notes.back(), "outcome: updated (exit code 0)");
  EXPECT_NE(logged.find("> ATE0Q0V1\\\\Q3\\r"), std::string::npos) << logged.substr(0, 400);
  EXPECT_NE(logged.find("< "), std::string::npos);
  // What came from the adapter, its pieces put together.
  std::string received;
  for (size_t at = logged.find(" < "); at != std::string::npos; at = logged.find(" < ", at + 1))
    received += logged.substr(at + 3, logged.find('\n', at) - at - 3);
  EXPECT_NE(received.find("LOADCOMP"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Areas, CliWholeUpdate,
                         ::testing::Values(WholeUpdateCase{"OneArea", {}},
                                           WholeUpdateCase{"SecondArea", {"--second-area"}},
                                           // The version answer's "OK" 150 ms after its text, and
                                           // every answer in pieces up to 150 ms apart.
                                           WholeUpdateCase{"LateOkAndAnswersInPieces",
                                                           {"--pause", "version:25:150",
                                                            "--cut-answers", "150"}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct FailureCase {
  const char* name;
  std::vector<std::string> sim_args;
  const char* image_model;
  ExitCode code;
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class CliFailure : public CliUpdate, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, ExitCodeAndMessage) {
  const FailureCase& c = GetParam();
  ToolProcess sim(VERUP_SIM_TOOL, c.sim_args);
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());

  const std::string image = Image(c.image_model);
  const auto json = dir_.Path("outcome.json");
  const ChildResult run = RunCli({"--port", port, "--yes", "--json", json.string(), image});

  EXPECT_EQ(run.exit_code, static_cast<int>(c.code)) << run.err;
  ExpectJsonAsDocumented(json, "update", c.code);
  EXPECT_NE(run.err.find("[エラー]\n" + Plain(c.message) + "\n"), std::string::npos) << run.err;
  if (c.code == ExitCode::kUpdateFailed) {
    // The adapter's program is erased: no write-back can work until the update has run again.
    EXPECT_NE(run.err.find(Plain(text::kRunUpdateAgainFirst)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("verup-cli --port " + port + " " + image + "\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("--restore-settings"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("--save-settings"), std::string::npos) << run.err;
  }
  sim.Finish(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, CliFailure,
    ::testing::Values(FailureCase{"Silent",
                                  {"--no-echo", "--silent", "first-command"},
                                  "KX550",
                                  ExitCode::kNoAnswer,
                                  text::kNoAnswer},
                      FailureCase{
                          "WrongModel", {}, "KX420", ExitCode::kWrongModel, text::kWrongProduct},
                      FailureCase{"LoaderError",
                                  {"--error", "verdict"},
                                  "KX550",
                                  ExitCode::kUpdateFailed,
                                  text::kUpdateFailed}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(CliUpdate, RefusedSettingsLineIsReportedAndTheListingSaved) {
  ToolProcess sim(VERUP_SIM_TOOL, {"--load-restart", "1000", "--refuse-line", "2"});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  const auto saved = dir_.Path("settings.txt");

  const ChildResult run =
      RunCli({"--port", port, "--yes", "--save-settings", saved.string(), Image()});

  EXPECT_EQ(run.exit_code, static_cast<int>(ExitCode::kRestoreFailed)) << run.err;
  EXPECT_NE(run.err.find(Plain(text::kRestoreFailed)), std::string::npos) << run.err;
  // The details name the refused line as it was sent, and the save was made without a question.
  const std::string refused =
      CommandOfLine(testing::ReplayLinesOf(CapturedText(sim::BuiltInListing())).at(2));
  const std::string details =
      KeptSettingsDetails(KeptSettings{{refused}, {}, sim::BuiltInListing(), {}, "", ""});
  EXPECT_NE(run.err.find(details.substr(0, details.find('\n', details.find(refused)))),
            std::string::npos)
      << run.err;
  // The saved file is a settings file like the kept copy, which the run names; the copy also
  // says that its settings were not written back.
  ASSERT_EQ(dir_.KeptCopies().size(), 1u);
  std::string copy = ReadWhole(dir_.KeptCopies()[0]);
  EXPECT_EQ(OutcomeOfCopy(copy), CopyOutcome::kNotWrittenBack);
  const size_t outcome = copy.find("# outcome: ");
  ASSERT_NE(outcome, std::string::npos);
  copy.erase(outcome, copy.find('\n', outcome) + 1 - outcome);
  EXPECT_EQ(ReadWhole(saved), copy);
  EXPECT_EQ(ParseSettingsFile(copy).commands, ListingCommands(sim::BuiltInListing()));
  EXPECT_NE(run.err.find(dir_.KeptCopies()[0].string()), std::string::npos) << run.err;
  sim.Finish(SIGTERM);
}

std::string SummaryAfter(ToolProcess& sim, const std::filesystem::path& report) {
  sim.Finish(SIGTERM);
  return ReadWhole(report);
}

// After a replay that left a line refused, the kept copy is written back on its own: every line
// is accepted and stored.
TEST_F(CliUpdate, KeptCopyWrittenBackAfterARefusedLine) {
  const auto report = dir_.Path("report.txt");
  ToolProcess sim(VERUP_SIM_TOOL,
                  {"--load-restart", "1000", "--refuse-line", "2", "--report", report.string()});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  const auto json = dir_.Path("outcome.json");
  const ChildResult update = RunCli({"--port", port, "--yes", "--json", json.string(), Image()});
  ASSERT_EQ(update.exit_code, static_cast<int>(ExitCode::kRestoreFailed)) << update.err;
  ASSERT_EQ(dir_.KeptCopies().size(), 1u);
  const std::string copy = dir_.KeptCopies()[0].string();
  EXPECT_EQ(OutcomeOfCopy(ReadWhole(copy)), CopyOutcome::kNotWrittenBack);
  // The command that writes it back, with the copy's real path.
  EXPECT_NE(update.err.find("verup-cli --port " + port + " --restore-settings " + copy),
            std::string::npos)
      << update.err;
  // The closing line and the outcome for scripts.
  EXPECT_NE(update.out.find("設定値: 書き戻せず (受け付けられず 1 行)  終了コード 10\n"),
            std::string::npos)
      << update.out;
  ExpectJsonAsDocumented(json, "update", ExitCode::kRestoreFailed);
  const std::string outcome = ReadWhole(json);
  for (const std::string& part :
       {std::string("\"outcome\": \"updated_settings_not_restored\","),
        std::string("\"model\": \"KX550\","), std::string("\"adapter_version\": \"1.00\","),
        std::string("\"image_version\": \"2.01\","), std::string("\"bytes_sent\": 20000,"),
        std::string("\"settings\": \"not_restored\","), "\"port\": " + JsonString(port) + ",",
        "\"settings_copy\": " + JsonString(copy)}) {
    EXPECT_NE(outcome.find(part), std::string::npos) << part << "\n" << outcome;
  }

  const ChildResult restore =
      RunCli({"--port", port, "--json", json.string(), "--restore-settings", copy});

  EXPECT_EQ(restore.exit_code, 0) << restore.err;
  ExpectJsonAsDocumented(json, "restore", ExitCode::kCompleted);
  EXPECT_NE(restore.err.find(Plain(text::kRestoreDone)), std::string::npos) << restore.err;
  const std::string summary = SummaryAfter(sim, report);
  const std::vector<std::string> commands = ListingCommands(sim::BuiltInListing());
  EXPECT_NE(summary.find("stored-settings: " + std::to_string(commands.size())), std::string::npos)
      << summary;
  // The line refused in the update is among those stored now.
  EXPECT_NE(summary.find("stored: " + commands[2] + "\n"), std::string::npos) << summary;
  EXPECT_EQ(OutcomeOfCopy(ReadWhole(copy)), CopyOutcome::kRestoredLater);
}

// A settings file that would take the adapter into its loader is refused whole before the port
// is opened: the line named with its number, nothing sent, the file's exit code.
TEST_F(CliUpdate, RestoreRefusesAFileWithALoaderCommandBeforeSendingAnything) {
  const auto report = dir_.Path("report.txt");
  ToolProcess sim(VERUP_SIM_TOOL, {"--report", report.string()});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  const auto file = dir_.Path("edited.txt");
  std::ofstream(file) << "# model: KX550\nATE1X4Q1V0\nAT&Vlup\nATS0=2\n";
  const auto log = dir_.Path("dialogue.log");

  const ChildResult run =
      RunCli({"--port", port, "--log", log.string(), "--restore-settings", file.string()});

  EXPECT_EQ(run.exit_code, static_cast<int>(ExitCode::kFileProblem)) << run.err;
  EXPECT_NE(run.err.find("3行目: AT&Vlup"), std::string::npos) << run.err;
  EXPECT_EQ(ReadWhole(log).find("# open"), std::string::npos) << ReadWhole(log);
  const std::string summary = SummaryAfter(sim, report);
  EXPECT_NE(summary.find("commands: 0\n"), std::string::npos) << summary;
}

TEST_F(CliUpdate, BackupSavesTheSettingsAndChangesNothing) {
  const auto report = dir_.Path("report.txt");
  ToolProcess sim(VERUP_SIM_TOOL, {"--report", report.string()});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  const auto backup = dir_.Path("backup.txt");
  const auto json = dir_.Path("outcome.json");

  const ChildResult run =
      RunCli({"--port", port, "--json", json.string(), "--backup-settings", backup.string()});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  ExpectJsonAsDocumented(json, "backup", ExitCode::kCompleted);
  const SettingsFile saved = ParseSettingsFile(ReadWhole(backup));
  EXPECT_EQ(saved.model, "KX550");
  EXPECT_EQ(saved.commands, ListingCommands(sim::BuiltInListing()));
  // A backup's file that is there is refused before the adapter is asked, unless --force.
  std::ofstream(backup) << "# model: KX550\nATS0=2\n";
  const ChildResult again =
      RunCli({"--port", port, "--json", json.string(), "--backup-settings", backup.string()});
  EXPECT_EQ(again.exit_code, static_cast<int>(ExitCode::kUsage)) << again.err;
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  EXPECT_EQ(ReadWhole(backup), "# model: KX550\nATS0=2\n");
  ExpectJsonAsDocumented(json, "backup", ExitCode::kUsage);
  const ChildResult forced = RunCli({"-p" + port, "--backup-settings", backup.string(), "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(ParseSettingsFile(ReadWhole(backup)).commands, saved.commands);
  const std::string summary = SummaryAfter(sim, report);
  EXPECT_NE(summary.find("firmware: old"), std::string::npos) << summary;
  EXPECT_NE(summary.find("phase: command"), std::string::npos) << summary;
  EXPECT_TRUE(dir_.KeptCopies().empty()) << "a backup is no update: no copy of its own";
}

// --identify: the model and version alone on standard output, from the three commands that ask
// for them; nothing else is sent, and no closing line follows.
TEST_F(CliUpdate, IdentifySaysTheModelAndVersionAlone) {
  const auto report = dir_.Path("report.txt");
  ToolProcess sim(VERUP_SIM_TOOL, {"--version", "1.05", "--report", report.string()});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  const auto json = dir_.Path("outcome.json");

  const ChildResult run = RunCli({"--identify", "-p" + port, "--json", json.string()});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "KX550 1.05\n");
  EXPECT_NE(run.err.find("接続ポート: " + port), std::string::npos) << run.err;
  ExpectJsonAsDocumented(json, "identify", ExitCode::kCompleted);
  EXPECT_NE(ReadWhole(json).find("\"adapter_version\": \"1.05\","), std::string::npos);
  const std::string summary = SummaryAfter(sim, report);
  EXPECT_NE(summary.find("commands: 3\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("firmware: old"), std::string::npos) << summary;
}

// --check: identification and the image's fit only; the adapter is not asked for its settings.
TEST_F(CliUpdate, CheckSaysWhetherTheImageFitsAndChangesNothing) {
  struct Case {
    const char* model;
    ExitCode code;
    const char* says;
  };
  for (const Case& c :
       {Case{"KX550", ExitCode::kCompleted, "このファームウェアファイルは本機TAに適合します。"},
        Case{"KX420", ExitCode::kWrongModel, "製品IDが異なっています。"}}) {
    const auto report = dir_.Path(std::string("report-") + c.model);
    ToolProcess sim(VERUP_SIM_TOOL, {"--report", report.string()});
    const std::string port = sim.FirstLine();
    ASSERT_FALSE(port.empty());
    const auto log = dir_.Path("check.log");
    const auto json = dir_.Path("outcome.json");
    const ChildResult run = RunCli(
        {"-p", port, "--check", "--log", log.string(), "--json", json.string(), Image(c.model)});
    EXPECT_EQ(run.exit_code, static_cast<int>(c.code)) << run.err;
    ExpectJsonAsDocumented(json, "check", c.code);
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    EXPECT_EQ(ReadWhole(log).find("AT&Vset"), std::string::npos) << c.model;
    const std::string summary = SummaryAfter(sim, report);
    EXPECT_NE(summary.find("firmware: old"), std::string::npos) << summary;
  }
}

// The image's version beside the adapter's: --check says whether it is newer, the same or older,
// and exits 0 only for what --yes would write; --yes writes the same or an older version only
// when allowed, and otherwise stops before asking for the settings, with its own code.
TEST_F(CliUpdate, SameOrOlderVersionIsWrittenOnlyWhenAllowed) {
  struct Case {
    const char* adapter_version;
    std::vector<std::string> args;
    ExitCode code;
    const char* says;
    const char* closing;
  };
  const Case cases[] = {
      {"2.01",
       {"--check"},
       ExitCode::kNotNewer,
       "本機TAのバージョンと同じです。",
       "結果: 確認のみ  KX550V201.BIN  KX550 2.01、ファイル 2.01 (同じ)"},
      {"2.01",
       {"--check", "--allow-reinstall"},
       ExitCode::kCompleted,
       "同じです。",
       "結果: 確認のみ  KX550V201.BIN  KX550 2.01、ファイル 2.01 (同じ)"},
      {"1.00",
       {"--check", "--allow-reinstall"},
       ExitCode::kCompleted,
       "より新しいバージョンです。",
       "結果: 確認のみ  KX550V201.BIN  KX550 1.00、ファイル 2.01 (新しい)"},
      {"2.02",
       {"--yes"},
       ExitCode::kNotNewer,
       "--allow-older を付けたときだけ",
       "結果: 変更なし  KX550V201.BIN  KX550 2.02、ファイル 2.01 (古い)"},
      {"2.02",
       {"--check", "--allow-reinstall"},
       ExitCode::kNotNewer,
       "より古いバージョンです。",
       "結果: 確認のみ"},
  };
  for (const Case& c : cases) {
    const auto report = dir_.Path("report.txt");
    ToolProcess sim(VERUP_SIM_TOOL, {"--version", c.adapter_version, "--report", report.string()});
    const std::string port = sim.FirstLine();
    ASSERT_FALSE(port.empty());
    const auto json = dir_.Path("outcome.json");
    std::vector<std::string> args{"--port", port, "--json", json.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(Image());
    const ChildResult run = RunCli(args);
    EXPECT_EQ(run.exit_code, static_cast<int>(c.code)) << run.out << run.err;
    ExpectJsonAsDocumented(json, c.args[0] == "--check" ? "check" : "update", c.code);
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.out.find(c.closing), std::string::npos) << run.out;
    const std::string summary = SummaryAfter(sim, report);
    EXPECT_NE(summary.find("firmware: old"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("AT&Vset"), std::string::npos) << "no settings asked for";
  }
}

// --yes does not answer whether to go on without a copy: the run stops before the erase.
TEST_F(CliUpdate, NoCopyStopsBeforeTheEraseWithItsOwnCode) {
  const auto report = dir_.Path("report.txt");
  ToolProcess sim(VERUP_SIM_TOOL, {"--report", report.string()});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  std::ofstream(dir_.Path("plain")) << "x";
  state_home_ = dir_.Path("plain").string();  // a file where the folder should be

  const ChildResult run = RunCli({"--port", port, "--yes", Image()});

  EXPECT_EQ(run.exit_code, static_cast<int>(ExitCode::kNoSettingsCopy)) << run.err;
  EXPECT_NE(run.err.find("--yes"), std::string::npos) << run.err;
  const std::string summary = SummaryAfter(sim, report);
  EXPECT_NE(summary.find("firmware: old"), std::string::npos) << summary;
}

// A closed terminal before the erase cancels: nothing on the adapter has changed.
TEST_F(CliUpdate, HangupBeforeTheEraseCancels) {
  const auto report = dir_.Path("report.txt");
  ToolProcess sim(VERUP_SIM_TOOL, {"--report", report.string(), "--silent", "listing"});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  const auto log = dir_.Path("dialogue.log");
  const auto exit_file = dir_.Path("exit");
  // Run by a shell that reports the exit code, so that the test can signal the program itself.
  ToolProcess shell(
      "/bin/sh", {"-c", "XDG_RUNTIME_DIR=" + dir_.RuntimeDir() + " XDG_STATE_HOME=" + state_home_ +
                            " LC_ALL=C.UTF-8 LANGUAGE=ja " + VERUP_CLI_TOOL + " --yes --log " +
                            log.string() + " --port " + port + " " + Image() +
                            " >/dev/null & echo $!; wait $!; echo $? > " + exit_file.string()});
  const std::string pid = shell.FirstLine();
  ASSERT_FALSE(pid.empty());
  for (int i = 0; i < 500 && ReadWhole(log).find("AT&Vset") == std::string::npos; ++i)
    ::usleep(10000);
  ASSERT_NE(ReadWhole(log).find("AT&Vset"), std::string::npos);
  ::kill(std::stoi(pid), SIGHUP);
  EXPECT_EQ(shell.Finish(0), 0);
  EXPECT_EQ(ReadWhole(exit_file), std::to_string(static_cast<int>(ExitCode::kCancelled)) + "\n");
  const std::string summary = SummaryAfter(sim, report);
  EXPECT_NE(summary.find("firmware: old"), std::string::npos) << summary;
  EXPECT_EQ(ReadWhole(log).find("AT&Vlup"), std::string::npos);
}

// Refusals before any adapter is spoken to.
TEST_F(CliUpdate, RefusesWhatItCannotUse) {
  const std::string image = Image();
  struct Case {
    std::vector<std::string> args;
    ExitCode code;
    const char* says;
  };
  const Case cases[] = {
      {{image}, ExitCode::kUsage, "--yes"},  // questions to ask, and no terminal
      {{"--yes", "--speed", "9600", image}, ExitCode::kUsage, "--speed"},
      {{"--yes", "--port", "ttyUSB0", image}, ExitCode::kUsage, "--port"},
      {{"--yes", "--log", dir_.Path("no-such-dir/d.log").string(), image},
       ExitCode::kUsage,
       "no-such-dir/d.log"},
      {{"--yes", "--port", dir_.Path("no-such-device").string(), image},
       ExitCode::kPortUnusable,
       "指定されたポートは使用できません。"},
      // The device and the reason follow, in the words of the interface.
      {{"--yes", "--port", dir_.Path("no-such-device").string(), image},
       ExitCode::kPortUnusable,
       "理由: ファイルまたはデバイスが見つかりません。"},
      {{"--yes", "--port", "/dev/null", dir_.Path("KX550V999.BIN").string()},
       ExitCode::kFileProblem,
       "指定されたファイルが見つかりません。"},
      // Files to write are checked before the adapter is spoken to.
      {{"--yes", "--save-settings", dir_.Path("no-such-dir/s.txt").string(), image},
       ExitCode::kUsage,
       "no-such-dir/s.txt"},
      {{"--backup-settings", dir_.Path("no-such-dir/b.txt").string()},
       ExitCode::kUsage,
       "no-such-dir/b.txt"},
      {{"--restore-settings", dir_.Path("no-such.txt").string()},
       ExitCode::kFileProblem,
       "no-such.txt"},
      {{"--restore-settings", image}, ExitCode::kFileProblem, "は設定ファイルではありません"},
      {{"--restore-settings", image, image},
       ExitCode::kUsage,
       "にはファームウェアファイルを指定しません"},
  };
  for (const Case& c : cases) {
    const ChildResult run = RunCli(c.args);
    EXPECT_EQ(run.exit_code, static_cast<int>(c.code)) << c.args[c.args.size() - 1];
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

// One language at a time: a Japanese user gets Japanese help and messages, anyone else English;
// either way the help fits a terminal of 80 columns.
TEST_F(CliUpdate, HelpAndMessagesInOneLanguageWithinEightyColumns) {
  const std::map<std::string, std::string> japanese = {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "ja"}};
  // LANGUAGE is not looked at in the C locale: a list that names Japanese changes nothing there.
  const std::map<std::string, std::string> english = {{"LC_ALL", "C"}, {"LANGUAGE", "ja"}};
  struct Case {
    const std::map<std::string, std::string>* language;
    const char* usage;
    const char* refusal;
  };
  for (const Case& c :
       {Case{&japanese, "使い方: verup-cli", "--speed: \"9600\" ではなく 38400 か 115200"},
        Case{&english, "Usage: verup-cli", "--speed: 38400 or 115200, not \"9600\""}}) {
    const ChildResult help = RunCli({"--help"}, nullptr, *c.language);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind(c.usage, 0), 0u) << help.out;
    std::istringstream lines(help.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      // The last column stays free: a line that fills it wraps on some terminals.
      EXPECT_LE(DisplayWidth(line), 79) << line;
      if (c.language == &english) {
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char b) { return b > 0; })) << line;
      }
    }
    EXPECT_GT(count, 40);
    const ChildResult refused = RunCli({"--speed", "9600", "x.bin"}, nullptr, *c.language);
    EXPECT_EQ(refused.exit_code, static_cast<int>(ExitCode::kUsage));
    EXPECT_NE(refused.err.find(c.refusal), std::string::npos) << refused.err;
  }
  // Every sentence of the English help has its Japanese: no English text is left in it.
  const ChildResult help = RunCli({"--help"}, nullptr, japanese);
  for (const char* english_text : {"Updates the firmware", "Options:", "Exit codes:",
                                   "the only USB serial port", "no answer from the adapter"}) {
    EXPECT_EQ(help.out.find(english_text), std::string::npos) << english_text;
  }
}

TEST_F(CliUpdate, ListsThePortsOfTheMachine) {
  FakeSerialTree tree(dir_.Path("machine"));
  tree.AddUsbSerial("ttyUSB0", "ftdi_sio", 2, {"FTDI", "FT232R USB UART", "A50285BI"});
  tree.AddAcm("ttyACM0", 3, {"Arduino (www.arduino.cc)", "Arduino Uno", nullptr});
  tree.AddUart("ttyS0", 4);
  tree.AddUart("ttyS1", 0);
  tree.AddVirtual("tty0");
  tree.AddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");

  const ChildResult run = RunCli({"--list-ports"}, &tree);

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string dev = tree.Dev();
  EXPECT_EQ(run.out, dev + "/ttyACM0\t-\tArduino Uno\n" +  //
                         dev + "/ttyS0\t-\t16550A\n" +     //
                         dev + "/ttyUSB0\t" + dev +
                         "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\t"
                         "FT232R USB UART\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(CliUpdate, ListingAMachineWithoutPortsSaysSo) {
  const ChildResult run = RunCli({"--list-ports"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("シリアルポートが見つかりません。"), std::string::npos) << run.err;
}

// Without --port the machine's only USB adapter is used, and the device is told first.
TEST_F(CliUpdate, TakesTheOnlyUsbAdapterAndTellsItsDevice) {
  ToolProcess sim(VERUP_SIM_TOOL, {"--exit-after-complete", "--load-restart", "1000"});
  const std::string pty = sim.FirstLine();
  ASSERT_FALSE(pty.empty());
  FakeSerialTree tree(dir_.Path("machine"));
  tree.AddUart("ttyS0", 4);
  tree.AddUsbSerial("ttyUSB0", "ftdi_sio", 2, {"FTDI", "FT232R USB UART", "A50285BI"});
  std::filesystem::remove(tree.Dev() + "/ttyUSB0");
  std::filesystem::create_symlink(pty, tree.Dev() + "/ttyUSB0");

  const ChildResult run = RunCli({"--yes", Image()}, &tree);

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string told = std::string("接続ポート: ") + tree.Dev() + "/ttyUSB0 (FT232R USB UART" +
                           "、ただ一つのUSBシリアルポート" + ")\n";
  EXPECT_EQ(run.out.substr(0, told.size()), told) << run.out;
  EXPECT_EQ(sim.Finish(0), 0);
}

// Two cables and no --port: no guess. The run stops before a port is opened, lists the ports
// found and asks for --port.
TEST_F(CliUpdate, TwoUsbAdaptersWithoutPortStopBeforeAnythingIsSent) {
  FakeSerialTree tree(dir_.Path("machine"));
  tree.AddUart("ttyS0", 4);
  tree.AddUsbSerial("ttyUSB0", "ftdi_sio", 2, {"FTDI", "FT232R USB UART", "A50285BI"});
  tree.AddAcm("ttyACM0", 3, {"Arduino (www.arduino.cc)", "Arduino Uno", nullptr});
  const auto json = dir_.Path("outcome.json");

  const ChildResult run = RunCli({"--yes", "--json", json.string(), Image()}, &tree);

  EXPECT_EQ(run.exit_code, static_cast<int>(ExitCode::kUsage)) << run.err;
  const std::string dev = tree.Dev();
  EXPECT_EQ(run.err,
            "verup-cli: USBシリアルポートが2個見つかりました。"
            "TA のポートを --port で指定して下さい。\n" +
                dev + "/ttyACM0\t-\tArduino Uno\n" + dev + "/ttyS0\t-\t16550A\n" + dev +
                "/ttyUSB0\t-\tFT232R USB UART\n");
  EXPECT_EQ(run.out.find("接続ポート"), std::string::npos) << run.out;
  for (const char* node : {"/ttyUSB0", "/ttyACM0", "/ttyS0"}) {
    EXPECT_EQ(std::filesystem::file_size(dev + node), 0u) << node;
  }
  ExpectJsonAsDocumented(json, "update", ExitCode::kUsage);
}

TEST_F(CliUpdate, NamedPortIsToldWithItsDevice) {
  // COM1 on a machine without an adapter: the device it stands for is told, then refused.
  const ChildResult run = testing::RunChild(VERUP_CLI_TOOL, {"--yes", "--port", "COM1", Image()},
                                            {{"XDG_RUNTIME_DIR", dir_.RuntimeDir()},
                                             {"LC_ALL", "C.UTF-8"},
                                             {"LANGUAGE", "ja"},
                                             {"VERUP_COM1", dir_.Path("no-such-device").string()}},
                                            kRunLimitMs);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            std::string("接続ポート: ") + "COM1 (" + dir_.Path("no-such-device").string() + ")");
  EXPECT_EQ(run.exit_code, static_cast<int>(ExitCode::kPortUnusable));
  EXPECT_NE(run.err.find("デバイス: " + dir_.Path("no-such-device").string()), std::string::npos)
      << run.err;
}

// One update per port: a run on a port another update holds is refused, whichever name leads to
// the port; the window program's lock alone keeps no run from its port.
TEST_F(CliUpdate, RefusesThePortAnotherUpdateHoldsOnly) {
  ::setenv("XDG_RUNTIME_DIR", dir_.RuntimeDir().c_str(), 1);
  const auto device = dir_.Path("ttyUSB0");
  std::ofstream(device).put('\0');
  const auto by_id = dir_.Path("usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  std::filesystem::create_symlink(device, by_id);
  const auto json = dir_.Path("outcome.json");
  {
    const system::PortGuard other_update(system::PortGuardKey(device.string()));
    ASSERT_TRUE(other_update.Held());

    const ChildResult run =
        RunCli({"--yes", "--port", by_id.string(), "--json", json.string(), Image()});

    EXPECT_EQ(run.exit_code, static_cast<int>(ExitCode::kAnotherRuns)) << run.err;
    EXPECT_EQ(run.err, "verup-cli: " + by_id.string() +
                           " は別のバージョンアップ (verup または verup-cli) が使用中です。\n"
                           "終了してから実行して下さい。\n");
    EXPECT_EQ(run.out, "");
    ExpectJsonAsDocumented(json, "update", ExitCode::kAnotherRuns);
  }
  // The window program, holding its own lock and no port: the run gets as far as the port, which
  // is no serial device.
  const system::InstanceLock window_program;
  ASSERT_TRUE(window_program.Held());
  const ChildResult run = RunCli({"--yes", "--port", by_id.string(), Image()});
  EXPECT_EQ(run.exit_code, static_cast<int>(ExitCode::kPortUnusable)) << run.err;
}

// Two adapters with different settings, updated at once by two runs on their own ports: each gets
// back its own settings, and each kept copy names its own port.
TEST_F(CliUpdate, TwoAdaptersAtOnceEachGetTheirOwnSettingsBack) {
  // The second adapter's settings differ from the first's in its phone numbers and a register.
  std::string second_listing = sim::BuiltInListing();
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"0312345678", "0687654321"},
                                 {"0312345679", "0687654322"},
                                 {"S0=000", "S0=002"}}) {
    second_listing.replace(second_listing.find(from), from.size(), to);
  }
  const auto second_file = dir_.Path("second-listing.txt");
  {
    std::ofstream file(second_file, std::ios::binary);
    for (const std::string& command : sim::ListingCommands(second_listing))
      file << command << "\n";
  }
  struct Adapter {
    std::string listing;
    std::filesystem::path lines_out;
    std::unique_ptr<ToolProcess> sim;
    std::string port;
    ChildResult run;
  };
  Adapter adapters[2] = {{sim::BuiltInListing(), dir_.Path("lines-1.bin"), {}, {}, {}},
                         {second_listing, dir_.Path("lines-2.bin"), {}, {}, {}}};
  for (Adapter& adapter : adapters) {
    std::vector<std::string> args{"--exit-after-complete",   "--mlr-restart", "1000",
                                  "--load-restart",          "1000",          "--lines-out",
                                  adapter.lines_out.string()};
    if (&adapter == &adapters[1]) {
      args.insert(args.end(), {"--listing", second_file.string()});
    }
    adapter.sim = std::make_unique<ToolProcess>(VERUP_SIM_TOOL, args);
    adapter.port = adapter.sim->FirstLine();
    ASSERT_FALSE(adapter.port.empty());
  }
  const std::string image = Image();

  std::vector<std::thread> runs;
  for (Adapter& adapter : adapters) {
    runs.emplace_back([&] {
      adapter.run =
          RunCli({"--port", adapter.port, "--yes", "--json",
                  dir_.Path(adapter.lines_out.stem().string() + ".json").string(), image});
    });
  }
  for (std::thread& run : runs)
    run.join();

  std::map<std::string, std::string> copy_of_port;
  for (const std::filesystem::path& copy : dir_.KeptCopies()) {
    const std::string text = ReadWhole(copy);
    const size_t port = text.find("# port: ");
    ASSERT_NE(port, std::string::npos) << text;
    copy_of_port[text.substr(port + 8, text.find('\n', port) - port - 8)] = text;
  }
  EXPECT_EQ(copy_of_port.size(), 2u);
  for (Adapter& adapter : adapters) {
    EXPECT_EQ(adapter.run.exit_code, 0) << adapter.port << "\n" << adapter.run.err;
    EXPECT_EQ(adapter.sim->Finish(0), 0) << adapter.port;
    EXPECT_TRUE(ReadWhole(adapter.lines_out) == CapturedText(adapter.listing)) << adapter.port;
    ASSERT_EQ(copy_of_port.count(adapter.port), 1u) << adapter.port;
    EXPECT_EQ(ParseSettingsFile(copy_of_port[adapter.port]).commands,
              sim::ListingCommands(adapter.listing))
        << adapter.port;
  }
}

}  // namespace
}  // namespace verup::cli
