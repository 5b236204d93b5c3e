// The terminal program's parts: its command line, how an outcome becomes an exit code, how
// progress is drawn on a terminal and elsewhere, and the event loop under a question.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/dialogue_log.h"
#include "cli/event_loop.h"
#include "cli/loop_timer.h"
#include "cli/outcome.h"
#include "cli/progress_display.h"
#include "cli/prompter.h"
#include "core/Verup.h"

namespace verup::cli {
namespace {

struct OptionsCase {
  std::vector<std::string> args;
  const char* port;
  int speed;
  bool yes;
  const char* image;
};

TEST(CliOptions, Accepted) {
  const OptionsCase cases[] = {
      {{"KX550V201.BIN"}, "COM1", 115200, false, "KX550V201.BIN"},
      {{"--port", "COM9", "--speed", "38400", "-y", "a.bin"}, "COM9", 38400, true, "a.bin"},
      {{"--port=/dev/serial/by-id/usb-x", "--yes", "--", "-odd.bin"},
       "/dev/serial/by-id/usb-x",
       115200,
       true,
       "-odd.bin"},
  };
  for (const OptionsCase& c : cases) {
    const CliOptions options = ParseCliOptions(c.args);
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.speed, c.speed);
    EXPECT_EQ(options.yes, c.yes);
    EXPECT_EQ(options.image, c.image);
  }
  const CliOptions files = ParseCliOptions({"--log", "d.log", "--save-settings=s.txt", "i"});
  EXPECT_EQ(files.log, "d.log");
  EXPECT_EQ(files.save_settings, "s.txt");
  EXPECT_TRUE(ParseCliOptions({"--help"}).help);
}

TEST(CliOptions, Refused) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.bin", "b.bin"},
      {"--port", "COM0", "a.bin"},
      {"--port", "COM10", "a.bin"},
      {"--port", "ttyUSB0", "a.bin"},
      {"--speed", "9600", "a.bin"},
      {"--speed"},
      {"--yes=1", "a.bin"},
      {"--log=", "a.bin"},
      {"--colour", "a.bin"},
  };
  for (const auto& args : cases) {
    EXPECT_THROW(ParseCliOptions(args), std::invalid_argument) << ::testing::PrintToString(args);
  }
}

TEST(CliOutcome, LastMessageNamingAnOutcomeDecides) {
  struct Case {
    SessionRecord record;
    ExitCode code;
  };
  const Case cases[] = {
      {{{text::kComplete}, false, true}, ExitCode::kCompleted},
      {{{text::kRestoreFailed}, false, true}, ExitCode::kRestoreFailed},
      {{{text::kNoAnswer}, false, true}, ExitCode::kNoAnswer},
      {{{text::kBadAnswer}, false, true}, ExitCode::kBadAnswer},
      {{{text::kWrongProduct}, false, true}, ExitCode::kWrongModel},
      {{{text::kUpdateFailed}, false, true}, ExitCode::kUpdateFailed},
      {{{text::kNoRestart}, false, true}, ExitCode::kNoRestart},
      {{{text::kWrongVersion}, false, true}, ExitCode::kWrongVersion},
      {{{text::kPortUnusable}, false, false}, ExitCode::kPortUnusable},
      {{{text::kFileNotFound}, false, false}, ExitCode::kFileProblem},
      {{{text::kNoFileName}, false, false}, ExitCode::kFileProblem},
      // The image header could not be read: only the standard error box.
      {{{}, true, false}, ExitCode::kFileProblem},
      // A port error during the session is followed by the session's own end.
      {{{text::kNoAnswer}, true, true}, ExitCode::kNoAnswer},
      // The version question answered no, or Ctrl+C confirmed.
      {{{}, false, true}, ExitCode::kCancelled},
      {{{}, true, true}, ExitCode::kCancelled},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExitCodeOf(c.record), c.code)
        << (c.record.messages.empty() ? "(none)" : c.record.messages.back());
  }
}

TEST(CliOutcome, TableListsEveryCodeOnce) {
  const std::string table = ExitCodeTable();
  for (const int code : {0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
    char row[8];
    std::snprintf(row, sizeof row, "%5d ", code);
    const size_t at = table.find(row);
    EXPECT_NE(at, std::string::npos) << code;
    EXPECT_EQ(table.find(row, at + 1), std::string::npos) << code;
  }
}

// Standard output of a console, read back through a pipe.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(bool redraw) {
    EXPECT_EQ(::pipe2(fds_, O_NONBLOCK), 0);
    console_.emplace(fds_[1], fds_[1], redraw);
  }
  ~ConsoleCapture() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  Console& Get() { return *console_; }
  std::string Take() {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fds_[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(got));
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
  std::optional<Console> console_;
};

ProgressState Transfer(int percent, int64_t sent) {
  ProgressState state;
  state.shown = true;
  state.caption = "バージョンアップ中";
  state.msg = "ファームウェアファイルを転送中です。";
  state.gauge = true;
  state.percent = percent;
  state.body = BodyCount{sent, 1000};
  return state;
}

TEST(CliProgress, PlainLinesEveryTenthWithoutRedrawing) {
  ConsoleCapture out(false);
  ProgressDisplay display(out.Get());
  const auto start = ProgressDisplay::Clock::now();
  for (int sent = 0; sent <= 1000; sent += 50)
    display.Update(Transfer(sent / 10, sent), start + std::chrono::milliseconds(sent));
  const std::string text = out.Take();
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find("バージョンアップ中: ファームウェアファイルを転送中です。\n"), 0u) << text;
  // The state line, then one bar line per tenth from 0 to 100.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12) << text;
  EXPECT_NE(text.find("] 100%  1000 / 1000 bytes"), std::string::npos) << text;
  // 1000 bytes went in one second: the rate, once it has settled.
  EXPECT_NE(text.find("1000 / 1000 bytes  1.0 KiB/s\n"), std::string::npos) << text;
}

TEST(CliProgress, TerminalBarIsRedrawnInPlaceAndEndedBeforeOtherOutput) {
  ConsoleCapture out(true);
  ProgressDisplay display(out.Get());
  const auto start = ProgressDisplay::Clock::now();
  display.Update(Transfer(0, 0), start);
  display.Update(Transfer(50, 500), start + std::chrono::milliseconds(10));
  display.Update(Transfer(50, 510), start + std::chrono::milliseconds(20));  // too soon: not drawn
  out.Get().Err("[エラー]\n");
  const std::string text = out.Take();
  EXPECT_EQ(text,
            "バージョンアップ中: ファームウェアファイルを転送中です。\n"
            "\r[..............................]   0%  0 / 1000 bytes\x1b[K"
            "\r[###############...............]  50%  500 / 1000 bytes\x1b[K"
            "\n[エラー]\n");
}

TEST(CliProgress, NewStateLineOnlyForANewCaptionOrMessage) {
  ConsoleCapture out(false);
  ProgressDisplay display(out.Get());
  ProgressState restart;
  restart.shown = true;
  restart.caption = "再起動中";
  restart.msg = "再起動中です。";
  restart.msg2 = true;
  const auto now = ProgressDisplay::Clock::now();
  display.Update(restart, now);
  restart.msg2 = false;  // the adapter is back: the wait line goes
  display.Update(restart, now);
  restart.shown = false;
  display.Update(restart, now);
  EXPECT_EQ(out.Take(), "再起動中: 再起動中です。 しばらくお待ち下さい。\n");
}

TEST(CliLog, BytesAsReadableText) {
  EXPECT_EQ(EscapedBytes(std::string("AT\\I\r\n\x00\xff~", 9)), "AT\\\\I\\r\\n\\x00\\xFF~");
}

TEST(CliPrompt, YesNoAnswers) {
  for (const char* yes : {"y", "Y", " yes ", "はい"})
    EXPECT_EQ(YesNoAnswer(yes), true) << yes;
  for (const char* no : {"n", "NO", "いいえ"})
    EXPECT_EQ(YesNoAnswer(no), false) << no;
  for (const char* neither : {"", "yess", "1"})
    EXPECT_EQ(YesNoAnswer(neither), std::nullopt) << neither;
}

// A question waits for its answer in a nested loop: the session's timers and the port's batches
// (posted from another thread, which waits for each) go on meanwhile, and the answer is read.
TEST(CliEventLoop, QuestionKeepsTimersAndPortEventsRunning) {
  EventLoop loop;
  ConsoleCapture err(false);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  Prompter prompter(loop, err.Get(), input[0]);
  LoopTimer poll_timer(loop);
  LoopTimer question_timer(loop);
  int ticks = 0;
  int batches = 0;
  std::optional<bool> answer;
  poll_timer.SetOnTimer([&] { ++ticks; });
  poll_timer.SetInterval(5);
  question_timer.SetOnTimer([&] {
    question_timer.SetInterval(0);
    answer = prompter.AskYesNo("続けますか？");
  });
  question_timer.SetInterval(1);

  std::thread watcher([&] {
    for (int i = 0; i < 20; ++i) {
      std::mutex m;
      std::condition_variable handled;
      bool done = false;
      loop.Post([&] {
        ++batches;
        std::lock_guard lock(m);
        done = true;
        handled.notify_one();
      });
      std::unique_lock lock(m);
      ASSERT_TRUE(handled.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    }
    // Answered once every batch was handled and the poll timer ticked under the question.
    while (ticks < 3)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::write(input[1], "maybe\nY\n", 8), 8);
  });
  LoopTimer limit(loop);
  bool gave_up = false;
  limit.SetOnTimer([&] { gave_up = true; });
  limit.SetInterval(20000);
  loop.RunUntil([&] { return answer.has_value() || gave_up; });
  watcher.join();
  ::close(input[0]);
  ::close(input[1]);

  EXPECT_FALSE(gave_up);
  EXPECT_EQ(answer, true);
  EXPECT_EQ(batches, 20);
  EXPECT_GE(ticks, 3);
  // "maybe" counted as no answer: the question was asked again.
  const std::string asked = err.Take();
  EXPECT_EQ(asked, "続けますか？ [y/n] 続けますか？ [y/n] ");
}

// Work queued behind the work that opens a question runs under the question: the outer loop took
// the one wake-up both posts gave, so the nested loop must not sleep with work queued (here it
// would sleep until the watchdog posts after 20 s).
TEST(CliEventLoop, WorkQueuedBehindANestedRunRunsInIt) {
  EventLoop loop;
  std::mutex m;
  std::condition_variable finished;
  bool done = false;
  bool gave_up = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
    gave_up = true;
    loop.Post([] {});
  });
  std::vector<int> order;
  loop.Post([&] {
    order.push_back(1);
    loop.RunUntil([&] { return order.size() == 3; });
  });
  loop.Post([&] { order.push_back(2); });
  loop.Post([&] { order.push_back(3); });
  loop.RunUntil([&] { return order.size() == 3; });
  {
    std::lock_guard lock(m);
    done = true;
    finished.notify_one();
  }
  watchdog.join();
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace verup::cli
