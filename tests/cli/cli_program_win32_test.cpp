// verup-cli.exe as Windows starts it: its arguments from a wide command line, standard output and
// error into pipes, standard input the NUL device. None of these runs reaches a serial port.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cli/cli_options.h"
#include "cli/command_line_win32.h"
#include "cli/event_loop.h"
#include "core/Verup.h"
#include "core/win32_text.h"
#include "temp_folder.h"

namespace verup::cli {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

// A program's path: a cross build names it by its path on the build machine, which Wine reaches
// through its drive Z:.
std::wstring ProgramPath(const char* program = VERUP_CLI_TOOL) {
  std::wstring path = Utf8ToWide(program);
  if (path.starts_with(L"/")) path = L"Z:" + path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  return text;
}

// Runs the program with `arguments` (the command line after its name) and waits for its end, at
// most `limit_ms`: a program still running then is ended, and the run fails. `locale` and
// `languages`: the user's language as gettext's variables LC_ALL and LANGUAGE name it; Japanese
// unless said otherwise.
ProgramRun RunProgram(const std::wstring& arguments, const std::wstring& program = ProgramPath(),
                      DWORD limit_ms = 60000, const wchar_t* locale = L"ja_JP.UTF-8",
                      const wchar_t* languages = nullptr) {
  ProgramRun run;
  ::SetEnvironmentVariableW(L"LC_ALL", locale);
  ::SetEnvironmentVariableW(L"LANGUAGE", languages);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  HANDLE err_read = nullptr;
  HANDLE err_write = nullptr;
  EXPECT_TRUE(::CreatePipe(&out_read, &out_write, &inherited, 0));
  EXPECT_TRUE(::CreatePipe(&err_read, &err_write, &inherited, 0));
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  std::wstring command_line = L"\"" + program + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  // A console of its own that none of its standard handles is: a console is not a terminal to
  // ask on unless the input is the console.
  const bool started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  ::CloseHandle(nul);
  EXPECT_TRUE(started) << WideToUtf8(command_line);
  if (started) {
    std::thread err_reader([&] { run.err = ReadAll(err_read); });
    std::thread out_reader([&] { run.out = ReadAll(out_read); });
    const bool ended = ::WaitForSingleObject(process.hProcess, limit_ms) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << WideToUtf8(command_line) << " still runs after " << limit_ms << " ms";
    if (!ended) ::TerminateProcess(process.hProcess, 255);
    out_reader.join();
    err_reader.join();
    ::GetExitCodeProcess(process.hProcess, &run.exit_code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  return run;
}

using testing::TempFolder;

// --help through a pipe: the UTF-8 bytes as the program has them, lines ended with LF alone.
TEST(CliProgramWin32, HelpReachesAPipeAsItsBytes) {
  const ProgramRun run = RunProgram(L"--help", ProgramPath(), 60000, L"C");
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.out, CliUsage());
  EXPECT_EQ(run.err, "");
}

// The NUL device is no terminal (the runtime's isatty says it is): without --yes the program
// refuses, in Japanese, as it does without a terminal on Linux.
TEST(CliProgramWin32, InputFromTheNulDeviceIsNoTerminalToAskOn) {
  const ProgramRun run = RunProgram(L"KX550V201.BIN");
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(
      run.err.rfind("verup-cli: 標準入力が端末ではないため、確認の質問に答えられません。\n", 0), 0u)
      << run.err;
  EXPECT_EQ(run.out, "");
}

// The catalog beside verup-cli.exe is found and read: a Japanese user gets the Japanese help and
// messages, in the language the variables name (here as a list in LANGUAGE, whose first entry
// has no catalog), and anyone else the English.
TEST(CliProgramWin32, HelpInTheUsersLanguage) {
  const ProgramRun japanese = RunProgram(L"--help", ProgramPath(), 60000, L"C.UTF-8", L"fr:ja");
  EXPECT_EQ(japanese.out.rfind("使い方: verup-cli", 0), 0u) << japanese.out;
  EXPECT_NE(japanese.out.find("終了コード:"), std::string::npos) << japanese.out;
  const ProgramRun english =
      RunProgram(L"--speed 9600 a.bin", ProgramPath(), 60000, L"en_US.UTF-8");
  EXPECT_EQ(english.exit_code, 2u);
  EXPECT_EQ(english.err,
            "verup-cli: --speed: 38400 or 115200, not \"9600\" (see verup-cli --help)\n");
}

// An image and a log in a folder with Japanese and a space in its name, given on the wide
// command line: the image is found and read (it is too short to be one: the standard error box,
// not "not found"), and the log is made under its name.
TEST(CliProgramWin32, JapaneseImageAndLogNamesReachTheirFiles) {
  TempFolder temp;
  const fs::path folder = temp.Path() / L"ファーム ウェア";
  fs::create_directories(folder);
  const fs::path image = folder / L"壊れた.BIN";
  const fs::path log = folder / L"対話.log";
  std::ofstream(image, std::ios::binary) << "KX5";
  const ProgramRun run = RunProgram(L"--port COM1 --yes --log \"" + log.wstring() + L"\" \"" +
                                    image.wstring() + L"\"");
  EXPECT_EQ(run.exit_code, 18u) << run.err;
  EXPECT_NE(run.err.find(std::string("[") + text::kAppTitle + "]\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(text::kFileNotFound), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(log));
}

// A close of the console, a log-off or a shut-down, as Windows sends it (the system's control
// routine on a thread of its own, holding the console's handler lock): the program stops, writes
// its summary and ends at once with its own exit code, not when the system ends it after its
// limit with a code of the system's.
TEST(CliProgramWin32, ConsoleCloseEndsTheProgramWithItsSummaryAndExitCode) {
  for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    const ProgramRun run =
        RunProgram(std::to_wstring(event), ProgramPath(VERUP_CONSOLE_CLOSE_CHILD), 20000);
    EXPECT_EQ(run.exit_code, 7u) << event << ": " << run.err;
    EXPECT_EQ(run.out, "summary: stopped by the request\n") << event;
  }
}

// The program takes its arguments from the wide command line: a Japanese file name arrives whole
// as UTF-8 (through argv it would pass the ANSI code page), split by Windows' own rules.
TEST(CliCommandLine, WideArgumentsArriveAsUtf8) {
  struct Case {
    const wchar_t* command_line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {L"verup-cli.exe", {}},
      {L"", {}},
      {L"\"C:\\Program Files\\verup\\verup-cli.exe\" --port COM12 "
       L"\"C:\\ファーム ウェア\\KX550V201.BIN\"",
       {"--port", "COM12", "C:\\ファーム ウェア\\KX550V201.BIN"}},
      {L"verup-cli --log=D:\\ログ\\対話.log a\\ \"b \\\"c\\\"\"",
       {"--log=D:\\ログ\\対話.log", "a\\", "b \"c\""}},
      // A folder in quotes: the backslash before the closing quote is kept.
      {L"verup-cli \"C:\\ファーム\\\\\"", {"C:\\ファーム\\"}},
      // Beyond the Basic Multilingual Plane: a pair of surrogates in the wide text.
      {L"verup-cli \U0002000B.bin", {"\U0002000B.bin"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitCommandLine(c.command_line), c.args);

  const CliOptions options = ParseCliOptions(SplitCommandLine(
      L"verup-cli.exe --yes --log \"C:\\ログ\\対話.log\" \"C:\\ファーム\\KX550V201.BIN\""));
  EXPECT_EQ(options.log, "C:\\ログ\\対話.log");
  EXPECT_EQ(options.image, "C:\\ファーム\\KX550V201.BIN");
}

// The loop runs a watched handle's work once the handle is signalled from another thread, and
// none after Unwatch.
TEST(CliEventLoopWin32, RunsTheWorkOfAWatchedHandle) {
  EventLoop loop;
  const HANDLE ready = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(ready, nullptr);
  const auto handle = reinterpret_cast<std::intptr_t>(ready);
  int runs = 0;
  loop.Watch(handle, [&] { ++runs; });
  std::thread signaller([ready] { ::SetEvent(ready); });
  loop.RunUntil([&] { return runs > 0; });
  signaller.join();
  EXPECT_EQ(runs, 1);

  loop.Unwatch(handle);
  ::SetEvent(ready);
  bool posted = false;
  loop.Post([&] { posted = true; });
  loop.RunUntil([&] { return posted; });
  EXPECT_EQ(runs, 1);
  ::CloseHandle(ready);
}

}  // namespace
}  // namespace verup::cli
