// The terminal program on a real Windows console: the console set up for a run and put back,
// Japanese text reaching it as characters whatever its code page, answers typed at its keyboard
// (Japanese ones and a file name among them), Ctrl+C at a question and Ctrl+Z ending the input.
// ctest runs this under `script`, whose pseudo-terminal Wine makes into a console; keys are put
// into the console's input as its keyboard puts them.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/event_loop.h"
#include "cli/loop_timer.h"
#include "cli/prompter.h"
#include "cli/standard_streams.h"
#include "cli/stop_signals.h"
#include "core/win32_text.h"

namespace verup::cli {
namespace {

constexpr const char* kNeedsConsole =
    "standard input and output must be a console (ctest runs this test under script)";

HANDLE Input() {
  return ::GetStdHandle(STD_INPUT_HANDLE);
}

HANDLE Output() {
  return ::GetStdHandle(STD_OUTPUT_HANDLE);
}

bool OnAConsole() {
  DWORD mode = 0;
  return ::GetConsoleMode(Input(), &mode) && ::GetConsoleMode(Output(), &mode);
}

DWORD OutputMode() {
  DWORD mode = 0;
  ::GetConsoleMode(Output(), &mode);
  return mode;
}

// Each character as a key pressed and let go; '\r' is Enter.
void Type(std::wstring_view keys) {
  for (const wchar_t key : keys) {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
      records[i].EventType = KEY_EVENT;
      event.bKeyDown = i == 0;
      event.wRepeatCount = 1;
      event.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
      event.uChar.UnicodeChar = key;
    }
    DWORD written = 0;
    ASSERT_TRUE(::WriteConsoleInputW(Input(), records, 2, &written));
  }
}

// The characters on the screen row above the cursor, without the spaces after them. A console
// may give a character that fills two cells once for each cell: it is kept once (the texts here
// have no character twice in a row).
std::wstring RowAboveCursor() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  EXPECT_TRUE(::GetConsoleScreenBufferInfo(Output(), &info));
  std::wstring cells(static_cast<size_t>(info.dwSize.X), L' ');
  DWORD read = 0;
  const COORD start{0, static_cast<SHORT>(info.dwCursorPosition.Y - 1)};
  ::ReadConsoleOutputCharacterW(Output(), cells.data(), static_cast<DWORD>(cells.size()), start,
                                &read);
  cells.resize(read);
  while (!cells.empty() && cells.back() == L' ')
    cells.pop_back();
  std::wstring text;
  for (const wchar_t c : cells) {
    if (text.empty() || text.back() != c) text += c;
  }
  return text;
}

TEST(CliConsole, RunSetsUpTheConsoleAndPutsItBack) {
  ASSERT_TRUE(OnAConsole()) << kNeedsConsole;
  ASSERT_TRUE(::SetConsoleOutputCP(437));
  ::SetConsoleMode(Output(), OutputMode() & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING});
  const DWORD mode_before = OutputMode();
  {
    const StandardStreams streams;
    EXPECT_EQ(::GetConsoleOutputCP(), UINT{CP_UTF8});
    EXPECT_TRUE(streams.InputIsTerminal());
    // Erased with an escape sequence where the console now takes them, else padded.
    const bool escapes = (OutputMode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    EXPECT_EQ(streams.OutputRedraw(), escapes ? LineRedraw::kErase : LineRedraw::kPad);
  }
  EXPECT_EQ(::GetConsoleOutputCP(), 437u);
  EXPECT_EQ(OutputMode(), mode_before);
}

// Written as wide text, Japanese reaches the console as its characters whatever the console's
// code page: as UTF-8 bytes it would arrive as one wrong character per byte on code page 437.
TEST(CliConsole, JapaneseTextArrivesWhateverTheCodePage) {
  ASSERT_TRUE(OnAConsole()) << kNeedsConsole;
  const UINT code_page_before = ::GetConsoleOutputCP();
  const std::string text = "バージョンアップ中: 転送中です。";
  for (const UINT code_page : {437u, 932u, UINT{CP_UTF8}}) {
    if (!::SetConsoleOutputCP(code_page)) continue;  // a code page the system lacks
    Console console(StandardStreams::kOutput, StandardStreams::kError, LineRedraw::kErase);
    console.Out(text + "\n");
    EXPECT_EQ(RowAboveCursor(), Utf8ToWide(text)) << code_page;
  }
  ::SetConsoleOutputCP(code_page_before);
}

// One prompter for the whole story, as the program has one: its input is the one console.
TEST(CliConsole, AnswersTypedAtTheConsoleCtrlCAndCtrlZ) {
  ASSERT_TRUE(OnAConsole()) << kNeedsConsole;
  EventLoop loop;
  Console console(StandardStreams::kOutput, StandardStreams::kError, LineRedraw::kNone);
  Prompter prompter(loop, console, StandardStreams::kInput);
  // Only an answer that never arrives lets this fire: the question goes unanswered.
  LoopTimer limit(loop);
  bool gave_up = false;
  limit.SetOnTimer([&] {
    gave_up = true;
    prompter.Abandon();
  });
  limit.SetInterval(30000);

  // Typed once the question waits, as a person answers it; a second answer a second later, once
  // the question has been asked again.
  LoopTimer typist(loop);
  std::vector<std::wstring> answers;
  typist.SetOnTimer([&] {
    Type(answers.front());
    answers.erase(answers.begin());
    typist.SetInterval(answers.empty() ? 0 : 1000);
  });
  const auto type_when_asked = [&](std::vector<std::wstring> keys) {
    answers = std::move(keys);
    typist.SetInterval(1);
  };

  struct YesNo {
    std::vector<std::wstring> keys;
    bool answer;
  };
  for (const YesNo& c : {YesNo{{L"はい\r"}, true}, YesNo{{L"いいえ\r"}, false},
                         YesNo{{L"たぶん\r", L"y\r"}, true}, YesNo{{L"N\r"}, false}}) {
    type_when_asked(c.keys);
    EXPECT_EQ(prompter.AskYesNo("続けますか？"), c.answer) << WideToUtf8(c.keys.front());
  }
  // What was typed before the question began (during the progress, say) answers nothing.
  Type(L"y\r");
  type_when_asked({L"N\r"});
  EXPECT_FALSE(prompter.AskYesNo("続けますか？"));
  type_when_asked({L"C:\\ファーム\\保存した設定.txt\r"});
  EXPECT_EQ(prompter.AskLine("ファイル名: "), "C:\\ファーム\\保存した設定.txt");

  // Ctrl+C while the question waits declines it, as on Linux; the next question still reads.
  {
    bool interrupted = false;
    StopSignals signals(loop, [&](StopSignal signal) {
      interrupted = signal == StopSignal::kInterrupt;
      prompter.Abandon();
    });
    LoopTimer press(loop);
    press.SetOnTimer([&] {
      press.SetInterval(0);
      EXPECT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    });
    press.SetInterval(1);
    EXPECT_FALSE(prompter.AskYesNo("中止しますか？"));
    EXPECT_TRUE(interrupted);
  }
  type_when_asked({L"y\r"});
  EXPECT_TRUE(prompter.AskYesNo("続けますか？"));

  // Ctrl+Z and Enter end the input: this question and every later one go unanswered.
  type_when_asked({L"\x1a\r"});
  EXPECT_EQ(prompter.AskLine("ファイル名: "), std::nullopt);
  EXPECT_EQ(prompter.AskLine("ファイル名: "), std::nullopt);
  EXPECT_FALSE(gave_up);
}

}  // namespace
}  // namespace verup::cli
