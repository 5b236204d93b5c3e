// verup-cli through a real terminal (tmux): a person answers the questions, watches the progress
// bar drawn in place, and presses Ctrl+C before and after the loader confirmed the new program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/outcome.h"
#include "cli_test_rig.h"
#include "core/Verup.h"
#include "core/kept_settings.h"
#include "sim/settings_listing.h"
#include "support/captured_text.h"
#include "support/tool_process.h"
#include "tmux_terminal.h"

namespace verup::cli {
namespace {

using testing::CliTestDir;
using testing::ReadWhole;
using testing::TmuxTerminal;
using testing::ToolProcess;

// The terminal program's own words, as a Japanese user reads them.
constexpr const char* kCancelQuestion = "バージョンアップを中止します。よろしいですか？";
constexpr const char* kCancelled = "バージョンアップを中止しました。";

// Generous bounds that only turn a hang into a failure.
constexpr int kStepLimitMs = 60000;
constexpr int kUpdateLimitMs = 200000;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string SummaryOf(ToolProcess& sim, const std::filesystem::path& report) {
  sim.Finish(SIGTERM);
  return ReadWhole(report);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class CliTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ImageSpec spec;
    spec.body_size = 20000;
    image_ = dir_.Image(spec);
    body_ = sim::MakeImageBody(spec);
  }

  // Starts verup-cli with `args` and the image in a terminal `columns` wide; its exit code lands
  // in a file, then the terminal's settings as the program left them.
  bool StartCli(const std::string& args, int columns = 160, const std::string& after = "") {
    // A Japanese user's terminal, whatever the locales the machine has.
    return terminal_.Start(
        "XDG_RUNTIME_DIR=" + dir_.RuntimeDir() + " XDG_STATE_HOME=" + dir_.StateDir() +
            " LC_ALL=C.UTF-8 LANGUAGE=ja " + VERUP_CLI_TOOL + " " + args + " " + image_ + " " +
            after + "; echo $? > " + exit_file_ + "; stty -a > " + stty_file_ + "; sleep 600",
        columns);
  }
  // The terminal's settings after the program ended ("stty -a").
  std::string SettingsAfter() {
    const auto written = [&](const std::string&) { return !ReadWhole(stty_file_).empty(); };
    terminal_.WaitFor(written, kStepLimitMs);
    return ReadWhole(stty_file_);
  }
  // The terminal echoes what is typed, as before the program ran.
  static bool Echoes(const std::string& settings) {
    return settings.find(" echo ") != std::string::npos &&
           settings.find("-echo ") == std::string::npos;
  }
  // The exit code once the program ended, -1 when it did not within the limit.
  int ExitCode() {
    const auto written = [&](const std::string&) {
      return ReadWhole(exit_file_).find('\n') != std::string::npos;
    };
    if (!terminal_.WaitFor(written, kUpdateLimitMs)) return -1;
    return std::stoi(ReadWhole(exit_file_));
  }

  CliTestDir dir_;
  std::string exit_file_ = dir_.Path("exit").string();
  std::string stty_file_ = dir_.Path("stty").string();
  TmuxTerminal terminal_{VERUP_TMUX, dir_.Path("tmux.sock").string()};
  std::string image_;
  std::string body_;
};

TEST_F(CliTerminal, PersonAnswersWatchesTheBarAndCannotCancelAfterLoadcomp) {
  const auto body_out = dir_.Path("body.bin");
  const auto lines_out = dir_.Path("lines.bin");
  // A slow erase leaves time for the cancel question before the transfer.
  ToolProcess sim(VERUP_SIM_TOOL,
                  {"--exit-after-complete", "--load-restart", "1000", "--erase-pace", "2000",
                   "--body-out", body_out.string(), "--lines-out", lines_out.string()});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(StartCli("--port " + port));

  ASSERT_TRUE(terminal_.WaitForText("バージョンアップを開始しますか？\n[y/n]", kStepLimitMs))
      << terminal_.Screen();
  terminal_.Keys({"y", "Enter"});
  ASSERT_TRUE(
      terminal_.WaitForText("現在のバージョン 1.00 → 新しいバージョン 2.01\n"
                            "ファイルのバージョン 2.01 は、本機TAのバージョン 1.00 より新しい"
                            "バージョンです。\nプログラムを転送しますか？\n[y/n]",
                            kStepLimitMs))
      << terminal_.Screen();
  terminal_.Keys({"y", "Enter"});

  // Ctrl+C during the erase asks; いいえ goes on.
  ASSERT_TRUE(terminal_.WaitForText("消去中: 機器のプログラムを消去中です。", kStepLimitMs))
      << terminal_.Screen();
  terminal_.Keys({"C-c"});
  ASSERT_TRUE(terminal_.WaitForText(std::string(kCancelQuestion) + " [y/n]", kStepLimitMs))
      << terminal_.Screen();
  terminal_.Keys({"n", "Enter"});

  // Once the new program is in, the adapter restarts: Ctrl+C is refused.
  ASSERT_TRUE(terminal_.WaitForText("転送中です。", kStepLimitMs)) << terminal_.Screen();
  ASSERT_TRUE(terminal_.WaitForText("再起動中: 再起動中です。", kStepLimitMs))
      << terminal_.Screen();
  terminal_.Keys({"C-c"});
  ASSERT_TRUE(terminal_.WaitForText("中止できません。", kStepLimitMs)) << terminal_.Screen();

  EXPECT_EQ(ExitCode(), 0) << terminal_.Screen();
  const std::string screen = terminal_.Screen();
  EXPECT_NE(screen.find("[完了]\n本機のバージョンアップが完了しました。"), std::string::npos)
      << screen;
  EXPECT_EQ(Count(screen, kCancelled), 0u) << screen;
  // The transfer's bar was drawn in place: one line under its state, full, with the bytes.
  const std::vector<std::string> lines = Lines(screen);
  size_t transfer = 0;
  while (transfer < lines.size() && lines[transfer].find("転送中です。") == std::string::npos)
    ++transfer;
  ASSERT_LT(transfer + 2, lines.size()) << screen;
  EXPECT_EQ(
      lines[transfer + 1].rfind("[##############################] 100%  20000 / 20000 バイト", 0),
      0u)
      << screen;
  EXPECT_EQ(lines[transfer + 2].rfind("再起動中: ", 0), 0u) << screen;

  EXPECT_EQ(sim.Finish(0), 0);
  EXPECT_TRUE(ReadWhole(body_out) == body_);
  EXPECT_TRUE(ReadWhole(lines_out) == testing::CapturedText(sim::BuiltInListing()));
}

// After a refused settings line the kept copy is named, and the person is offered the write-back
// at once, as the window's button offers it; no file name is asked for.
TEST_F(CliTerminal, RefusedSettingsLineIsWrittenBackAtOnce) {
  const auto report = dir_.Path("report.txt");
  ToolProcess sim(VERUP_SIM_TOOL,
                  {"--load-restart", "1000", "--refuse-line", "2", "--report", report.string()});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(StartCli("--port " + port + " --json " + dir_.Path("outcome.json").string()));
  for (const char* question :
       {"バージョンアップを開始しますか？\n[y/n]", "転送しますか？\n[y/n]"}) {
    ASSERT_TRUE(terminal_.WaitForText(question, kStepLimitMs)) << terminal_.Screen();
    terminal_.Keys({"y", "Enter"});
  }
  ASSERT_TRUE(terminal_.WaitForText("設定値を今すぐ本機TAに書き戻しますか？ [y/n]", kUpdateLimitMs))
      << terminal_.Screen();
  ASSERT_EQ(dir_.KeptCopies().size(), 1u);
  EXPECT_NE(terminal_.Screen().find(dir_.KeptCopies()[0].string()), std::string::npos)
      << terminal_.Screen();
  terminal_.Keys({"y", "Enter"});

  EXPECT_EQ(ExitCode(), 0) << terminal_.Screen();
  const std::string screen = terminal_.Screen();
  EXPECT_NE(screen.find("[完了]\n設定値を本機TAに書き戻しました。"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("保存するファイル名"), std::string::npos) << screen;
  EXPECT_NE(screen.find("結果: 完了  KX550V201.BIN  KX550 1.00 → 2.01"), std::string::npos)
      << screen;
  const std::string summary = SummaryOf(sim, report);
  const std::vector<std::string> commands = ListingCommands(sim::BuiltInListing());
  EXPECT_NE(summary.find("stored: " + commands[2] + "\n"), std::string::npos) << summary;
  EXPECT_NE(ReadWhole(dir_.Path("outcome.json")).find("\"settings\": \"restored\","),
            std::string::npos);
}

TEST_F(CliTerminal, CtrlCConfirmedBeforeLoadcompCancels) {
  ToolProcess sim(VERUP_SIM_TOOL, {"--erase-pace", "2000"});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  // --yes answers the questions; a terminal is still there to confirm the cancel on.
  ASSERT_TRUE(StartCli("--yes --port " + port));

  ASSERT_TRUE(terminal_.WaitForText("消去中: 機器のプログラムを消去中です。", kStepLimitMs))
      << terminal_.Screen();
  // Keys typed over the progress show nothing, and do not answer the question that follows.
  terminal_.Keys({"z", "q", "y", "Enter"});
  terminal_.Keys({"C-c"});
  ASSERT_TRUE(terminal_.WaitForText(std::string(kCancelQuestion) + " [y/n]", kStepLimitMs))
      << terminal_.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(terminal_.Screen().find("zqy"), std::string::npos) << terminal_.Screen();
  EXPECT_EQ(terminal_.Screen().find("^C"), std::string::npos) << terminal_.Screen();
  EXPECT_EQ(Count(terminal_.Screen(), std::string(kCancelQuestion) + " [y/n]"), 1u)
      << "the typed y answered nothing";
  terminal_.Keys({"y", "Enter"});

  // Cancelled during the erase: the adapter has changed, which the exit code tells apart.
  EXPECT_EQ(ExitCode(), static_cast<int>(ExitCode::kCancelledAfterErase)) << terminal_.Screen();
  EXPECT_NE(terminal_.Screen().find(kCancelled), std::string::npos) << terminal_.Screen();
  EXPECT_TRUE(Echoes(SettingsAfter())) << SettingsAfter();
  sim.Finish(SIGTERM);
}

// The terminal closed during the restart wait (its window killed, as a closed terminal window or
// a lost ssh connection does): the update goes on without it to the end, and the settings are
// written back and stored.
TEST_F(CliTerminal, ClosedTerminalAfterTheEraseDoesNotStopTheUpdate) {
  const auto report = dir_.Path("report.txt");
  const auto log = dir_.Path("dialogue.log");
  ToolProcess sim(VERUP_SIM_TOOL,
                  {"--exit-after-complete", "--load-restart", "3000", "--report", report.string()});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(StartCli("--yes --log " + log.string() + " --port " + port));
  ASSERT_TRUE(terminal_.WaitForText("再起動中: 再起動中です。", kUpdateLimitMs))
      << terminal_.Screen();
  terminal_.Close();

  // The simulator reports, and ends, once the whole dialogue is over: the restart wait, the
  // version and the settings written back and stored, with nobody at the terminal.
  const auto reported = [&](const std::string&) { return !ReadWhole(report).empty(); };
  ASSERT_TRUE(terminal_.WaitFor(reported, kUpdateLimitMs));
  EXPECT_EQ(sim.Finish(0), 0);
  const std::string summary = ReadWhole(report);
  EXPECT_NE(summary.find("replay-complete: yes"), std::string::npos) << summary;
  EXPECT_NE(summary.find("stored-settings: " +
                         std::to_string(ListingCommands(sim::BuiltInListing()).size())),
            std::string::npos)
      << summary;
  const std::string logged = ReadWhole(log);
  EXPECT_NE(logged.find("terminal hung up"), std::string::npos) << logged;
  EXPECT_NE(logged.find(R"(> AT\\T99\r)"), std::string::npos) << logged;
  EXPECT_EQ(dir_.KeptCopies().size(), 1u);
}

// A narrow terminal: the bar is cut to fit instead of wrapping, and the restart wait shows the
// time waited.
TEST_F(CliTerminal, NarrowTerminalKeepsEveryLineWhole) {
  constexpr int kColumns = 50;
  ToolProcess sim(VERUP_SIM_TOOL, {"--exit-after-complete", "--load-restart", "1000"});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(StartCli("--yes --port " + port, kColumns));
  ASSERT_TRUE(terminal_.WaitForText("経過 ", kUpdateLimitMs)) << terminal_.Screen();
  ASSERT_TRUE(terminal_.WaitForText("あと最長 ", kStepLimitMs)) << terminal_.Screen();
  EXPECT_EQ(ExitCode(), 0) << terminal_.Screen();
  const std::string screen = terminal_.Screen();
  // A bar that wrapped would leave its end on a line of its own.
  bool bar_seen = false;
  for (const std::string& line : Lines(screen)) {
    if (line.starts_with("[#")) {
      bar_seen = true;
      EXPECT_NE(line.find('%'), std::string::npos) << line;
    }
    EXPECT_FALSE(line.starts_with("bytes") || line.starts_with("KiB")) << screen;
  }
  EXPECT_TRUE(bar_seen) << screen;
  EXPECT_NE(screen.find("結果: "), std::string::npos) << screen;
  sim.Finish(SIGTERM);
}

// With standard error sent elsewhere, the questions still reach the person who must answer.
TEST_F(CliTerminal, QuestionsShowWhenStandardErrorIsRedirected) {
  ToolProcess sim(VERUP_SIM_TOOL, {});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(StartCli("--port " + port, 160, "2>" + dir_.Path("err.txt").string()));
  ASSERT_TRUE(terminal_.WaitForText("バージョンアップを開始しますか？\n[y/n]", kStepLimitMs))
      << terminal_.Screen();
  terminal_.Keys({"n", "Enter"});
  EXPECT_EQ(ExitCode(), static_cast<int>(ExitCode::kCancelled)) << terminal_.Screen();
}

// A missing image is said at once, before the user is asked to confirm anything.
TEST_F(CliTerminal, MissingImageIsSaidBeforeAnyQuestion) {
  image_ = dir_.Path("KX550V999.BIN").string();
  ASSERT_TRUE(StartCli("--port /dev/null"));
  EXPECT_EQ(ExitCode(), static_cast<int>(ExitCode::kFileProblem)) << terminal_.Screen();
  const std::string screen = terminal_.Screen();
  EXPECT_NE(screen.find("指定されたファイルが見つかりません。"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[y/n]"), std::string::npos) << screen;
}

// A port that cannot be used is said before the user is asked to confirm anything.
TEST_F(CliTerminal, UnusablePortIsSaidBeforeAnyQuestion) {
  ASSERT_TRUE(StartCli("--port /dev/null"));
  EXPECT_EQ(ExitCode(), static_cast<int>(ExitCode::kPortUnusable)) << terminal_.Screen();
  const std::string screen = terminal_.Screen();
  EXPECT_NE(screen.find("指定されたポートは使用できません。"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[y/n]"), std::string::npos) << screen;
  EXPECT_TRUE(Echoes(SettingsAfter())) << SettingsAfter();
}

// Ctrl+C at a question declines it: nothing is cancelled, since nothing had begun.
TEST_F(CliTerminal, CtrlCAtTheStartUpQuestionDeclinesIt) {
  ToolProcess sim(VERUP_SIM_TOOL, {});
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(StartCli("--port " + port));
  ASSERT_TRUE(terminal_.WaitForText("バージョンアップを開始しますか？\n[y/n]", kStepLimitMs))
      << terminal_.Screen();
  terminal_.Keys({"C-c"});

  EXPECT_EQ(ExitCode(), static_cast<int>(ExitCode::kCancelled)) << terminal_.Screen();
  const std::string screen = terminal_.Screen();
  EXPECT_EQ(screen.find(kCancelled), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[エラー]"), std::string::npos) << screen;
}

}  // namespace
}  // namespace verup::cli
