// The terminal program's parts: its command line, how an outcome becomes an exit code, how
// progress is drawn on a terminal and elsewhere, the dialogue log, the event loop under a
// question, and Ctrl+C and the requests to end as events of the loop. Linux and Windows alike,
// each with its own port names, signals and command line.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "cli/stop_signals_win32.h"
#else
#include <csignal>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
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
#include "cli/port_choice.h"
#include "cli/progress_display.h"
#include "cli/prompter.h"
#include "cli/run_summary.h"
#include "cli/stop_signals.h"
#include "cli/ver_check_view.h"
#include "cli/version_order.h"
#include "core/Verup.h"
#include "temp_folder.h"
#include "test_pipe.h"

namespace verup::cli {
namespace {

using testing::TestPipe;
namespace fs = std::filesystem;

// Paths reach the program as UTF-8, on every system.
fs::path PathOfUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

struct OptionsCase {
  std::vector<std::string> args;
  const char* port;
  int speed;
  bool yes;
  const char* image;
};

TEST(CliOptions, Accepted) {
  const OptionsCase cases[] = {
      {{"KX550V201.BIN"}, "", 115200, false, "KX550V201.BIN"},
      {{"--port", "COM9", "--speed", "38400", "-y", "a.bin"}, "COM9", 38400, true, "a.bin"},
      {{"--port=COM2", "--yes", "--", "-odd.bin"}, "COM2", 115200, true, "-odd.bin"},
      {{"ファームウェア/KX550V201.BIN"}, "", 115200, false, "ファームウェア/KX550V201.BIN"},
      // The short options, and a COM name as people type it.
      {{"-p", "com3", "-b", "38400", "a.bin"}, "COM3", 38400, false, "a.bin"},
      // A short option's value attached to it.
      {{"-pcom3", "-b38400", "a.bin"}, "COM3", 38400, false, "a.bin"},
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
  EXPECT_TRUE(ParseCliOptions({"--version"}).version);
  const CliOptions check = ParseCliOptions({"--check", "--json", "out.json", "i"});
  EXPECT_TRUE(check.check);
  EXPECT_EQ(check.json, "out.json");
  const CliOptions allowed = ParseCliOptions({"-y", "--allow-reinstall", "--allow-older", "i"});
  EXPECT_TRUE(allowed.allow_reinstall && allowed.allow_older);
  EXPECT_FALSE(check.allow_reinstall || check.allow_older);
  const CliOptions restore = ParseCliOptions({"--restore-settings", "s.txt"});
  EXPECT_EQ(restore.restore_settings, "s.txt");
  EXPECT_TRUE(restore.image.empty());
  EXPECT_EQ(ParseCliOptions({"--backup-settings=b.txt"}).backup_settings, "b.txt");
  EXPECT_TRUE(ParseCliOptions({"--backup-settings", "b.txt", "--force"}).force);
  const CliOptions identify = ParseCliOptions({"--identify", "-pCOM2"});
  EXPECT_TRUE(identify.identify);
  EXPECT_EQ(identify.port, "COM2");
  EXPECT_TRUE(identify.image.empty());
  // Listing the ports needs no image.
  EXPECT_TRUE(ParseCliOptions({"--list-ports"}).list_ports);
}

TEST(CliOptions, Refused) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.bin", "b.bin"},
      {"--speed", "9600", "a.bin"},
      {"--speed"},
      {"--yes=1", "a.bin"},
      {"--list-ports=all"},
      {"--log=", "a.bin"},
      {"--colour", "a.bin"},
      {"--json=", "a.bin"},
      {"--restore-settings", "s.txt", "a.bin"},  // writing back takes no image
      {"--restore-settings", "s.txt", "--backup-settings", "b.txt"},
      {"--check", "--backup-settings", "b.txt"},
      {"--backup-settings", "b.txt", "--save-settings", "s.txt"},
      {"--restore-settings", "s.txt", "--allow-older"},  // no image: no version to allow
      {"-yx", "a.bin"},                                  // -y takes no value
      {"-b9600", "a.bin"},
      {"--identify", "a.bin"},
      {"--identify", "--check"},
      {"--force", "a.bin"},  // --force is for --backup-settings
  };
  for (const auto& args : cases) {
    EXPECT_THROW(ParseCliOptions(args), std::invalid_argument) << ::testing::PrintToString(args);
  }
}

// --port takes what the system's serial port names: on Linux COM1 .. COM9 (mapped to devices as
// the window program maps them) or a device path; on Windows COMn for any port number, no path.
TEST(CliOptions, PortNamesOfThisSystem) {
  struct Case {
    const char* port;
    bool accepted;
  };
  const Case cases[] = {
      {"COM1", true},   {"COM9", true},          {"COM0", false},
      {"COM", false},   {"ttyUSB0", false},
#ifdef _WIN32
      {"COM10", true},  {"COM256", true},        {"COM01", false},
      {"COM1a", false}, {"/dev/ttyUSB0", false}, {"\\\\.\\COM3", false},
#else
      {"COM10", false}, {"/dev/ttyUSB0", true}, {"/dev/serial/by-id/usb-x", true},
#endif
  };
  for (const Case& c : cases) {
    const std::vector<std::string> args = {"--port", c.port, "a.bin"};
    if (c.accepted) {
      EXPECT_EQ(ParseCliOptions(args).port, c.port);
    } else {
      EXPECT_THROW(ParseCliOptions(args), std::invalid_argument) << c.port;
    }
  }
}

serial::SerialPortInfo PortInfo(const char* device, bool usb, const char* product,
                                const char* by_id = "") {
  serial::SerialPortInfo port;
  port.device = device;
  port.driver = usb ? "ftdi_sio" : "serial8250";
  port.usb = usb;
  port.product = product;
  port.by_id = by_id;
  return port;
}

// The port given wins; without one, the machine's only USB adapter, and nothing when it has
// none or several: the user is told what was found and names the port. The line tells the device
// before anything is sent.
TEST(CliPortChoice, GivenElseTheOnlyUsbAdapterElseNone) {
  const serial::SerialPortInfo uart = PortInfo("/dev/ttyS0", false, "");
  const serial::SerialPortInfo uart2 = PortInfo("/dev/ttyS1", false, "");
  const serial::SerialPortInfo ftdi = PortInfo("/dev/ttyUSB0", true, "FT232R USB UART");
  const serial::SerialPortInfo acm = PortInfo("/dev/ttyACM0", true, "Arduino Uno");
#ifdef _WIN32
  const std::string com2_line = "Port: COM2";
#else
  ::unsetenv("VERUP_COM2");
  const std::string com2_line = "Port: COM2 (/dev/ttyS1)";
#endif
  const std::string only_ftdi = "Port: /dev/ttyUSB0 (FT232R USB UART, the only USB serial port)";
  const std::string uart_lines = "/dev/ttyS0\t-\tserial8250\n/dev/ttyS1\t-\tserial8250\n";
  const struct {
    const char* name;
    const char* given;
    std::vector<serial::SerialPortInfo> ports;
    std::optional<std::string> port;  // nothing: no port taken
    std::string told;                 // the port's line, else why none was taken
  } cases[] = {
      {"given wins over the one USB port", "COM2", {uart, ftdi}, "COM2", com2_line},
      {"given on a machine without ports", "COM2", {}, "COM2", com2_line},
      {"one USB port", "", {ftdi}, "/dev/ttyUSB0", only_ftdi},
      {"one USB port among UARTs", "", {uart, ftdi, uart2}, "/dev/ttyUSB0", only_ftdi},
      {"no port at all",
       "",
       {},
       std::nullopt,
       "No USB serial port found: name the adapter's port with --port.\n"
       "No serial ports found.\n"},
      {"UARTs only",
       "",
       {uart, uart2},
       std::nullopt,
       "No USB serial port found: name the adapter's port with --port.\n" + uart_lines},
      {"two USB ports",
       "",
       {uart, ftdi, acm},
       std::nullopt,
       "2 USB serial ports found: name the adapter's port with --port.\n"
       "/dev/ttyS0\t-\tserial8250\n/dev/ttyUSB0\t-\tFT232R USB UART\n"
       "/dev/ttyACM0\t-\tArduino Uno\n"},
  };
  for (const auto& c : cases) {
    const std::optional<PortChoice> choice = ChoosePort(c.given, c.ports);
    ASSERT_EQ(choice.has_value(), c.port.has_value()) << c.name;
    if (choice) {
      EXPECT_EQ(choice->port, *c.port) << c.name;
      EXPECT_EQ(choice->line, c.told) << c.name;
    } else {
      EXPECT_EQ(NoPortChosenText(c.ports), c.told) << c.name;
    }
  }
}

TEST(CliPortChoice, ListingOnePortALine) {
  EXPECT_EQ(PortListing({}), "");
  EXPECT_EQ(PortListing({PortInfo("/dev/ttyS0", false, ""),
                         PortInfo("/dev/ttyUSB0", true, "FT232R USB UART",
                                  "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0")}),
            "/dev/ttyS0\t-\tserial8250\n"
            "/dev/ttyUSB0\t/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0\t"
            "FT232R USB UART\n");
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
      // A cancel confirmed once the erase began, whatever box followed it.
      {{{text::kUpdateFailed}, false, true, true, true}, ExitCode::kCancelledAfterErase},
      {{{}, false, true, true, false}, ExitCode::kCancelled},
      // Stopped for want of a settings copy: nothing changed, and the code says why.
      {{{}, false, true, false, false, true}, ExitCode::kNoSettingsCopy},
      // A settings file written back on its own.
      {{{text::kRestoreDone}, false, true}, ExitCode::kCompleted},
      {{{text::kRestoreOnlyFailed}, false, true}, ExitCode::kRestoreFailed},
      {{{text::kSettingsOtherModel}, false, true}, ExitCode::kWrongModel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExitCodeOf(c.record), c.code)
        << (c.record.messages.empty() ? "(none)" : c.record.messages.back());
  }
}

TEST(CliOutcome, SummaryLineAndJsonSayHowTheRunEnded) {
  RunSummary s;
  s.mode = "update";
  s.exit_code = 10;
  s.file = "/img/KX550V201.BIN";
  s.port = "/dev/ttyUSB0";
  s.model = "KX550";
  s.adapter_version = "1.00";
  s.image_model = "KX550";
  s.image_version = "2.01";
  s.version_after = "2.01";
  s.bytes_sent = 20000;
  s.bytes_total = 20000;
  s.seconds = 52.26;
  s.settings = SettingsFate::kNotRestored;
  s.refused = {"ATS0=2", "AT\\T99 \"x\""};
  s.settings_copy = "/home/u/.local/state/verup/settings-1.txt";
  s.adapter_changed = true;
  s.program_written = true;
  EXPECT_EQ(SummaryLine(s),
            "Result: partly failed  KX550V201.BIN  KX550 1.00 → 2.01  20000 / 20000 bytes  52.3 s  "
            "settings: not written back (lines refused: 2)  exit code 10\n");
  EXPECT_EQ(SummaryJson(s),
            "{\n"
            "  \"exit_code\": 10,\n"
            "  \"outcome\": \"updated_settings_not_restored\",\n"
            "  \"mode\": \"update\",\n"
            "  \"file\": \"/img/KX550V201.BIN\",\n"
            "  \"port\": \"/dev/ttyUSB0\",\n"
            "  \"model\": \"KX550\",\n"
            "  \"adapter_version\": \"1.00\",\n"
            "  \"image_model\": \"KX550\",\n"
            "  \"image_version\": \"2.01\",\n"
            "  \"image_version_order\": \"newer\",\n"
            "  \"version_after\": \"2.01\",\n"
            "  \"bytes_sent\": 20000,\n"
            "  \"bytes_total\": 20000,\n"
            "  \"duration_s\": 52.3,\n"
            "  \"settings\": \"not_restored\",\n"
            "  \"refused_lines\": [\"ATS0=2\", \"AT\\\\T99 \\\"x\\\"\"],\n"
            "  \"unanswered_lines\": [],\n"
            "  \"settings_copy\": \"/home/u/.local/state/verup/settings-1.txt\"\n"
            "}\n");
  EXPECT_EQ(JsonString(std::string("a\x01\n\x7f日本")), "\"a\\u0001\\u000a\\u007f日本\"");
  // Before the image was read, and without a copy: nulls, not made-up figures.
  RunSummary early;
  early.mode = "check";
  const std::string json = SummaryJson(early);
  for (const char* key : {"bytes_sent", "bytes_total", "image_version_order", "settings_copy"})
    EXPECT_NE(json.find("\"" + std::string(key) + "\": null"), std::string::npos) << json;
  EXPECT_NE(SummaryLine(early).find("settings: unchanged"), std::string::npos);
}

// The outcome for scripts: the codes whose meaning depends on the mode by the mode, the others by
// the code alone.
TEST(CliOutcome, OutcomeNamedByModeAndCode) {
  struct Case {
    const char* mode;
    int code;
    const char* outcome;
  };
  for (const Case& c :
       {Case{"update", 0, "updated"}, Case{"check", 0, "fits"}, Case{"backup", 0, "settings_saved"},
        Case{"restore", 0, "settings_restored"}, Case{"identify", 0, "identified"},
        Case{"update", 10, "updated_settings_not_restored"},
        Case{"restore", 10, "settings_not_all_restored"}, Case{"check", 13, "does_not_fit"},
        Case{"update", 13, "wrong_model"}, Case{"restore", 13, "other_model"},
        Case{"check", 22, "not_newer"}, Case{"backup", 11, "no_answer"},
        Case{"update", 21, "cancelled_after_erase"}}) {
    EXPECT_EQ(OutcomeName(c.mode, c.code), c.outcome) << c.mode << " " << c.code;
  }
}

// The closing line says first what the run came to, and shows the versions going from the
// adapter's to the image's only once the new program is in: a cancel, a refusal and a check name
// themselves and show the file's version beside the adapter's, with how it stands to it.
TEST(CliOutcome, ClosingLineSaysWhatHappened) {
  struct Case {
    const char* mode;
    int exit_code;
    bool adapter_changed;
    bool program_written;
    const char* adapter_version;
    const char* image_model;
    const char* image_version;
    const char* version_after;
    SettingsFate settings;
    const char* line;
  };
  const Case cases[] = {
      {"update", 0, true, true, "1.00", "KX550", "2.01", "2.01", SettingsFate::kRestored,
       "Result: completed  KX550V201.BIN  KX550 1.00 → 2.01  65536 / 65536 bytes  58.4 s  "
       "settings: written back  exit code 0\n"},
      // A cancel before the erase: nothing went in, so no arrow that reads like a success.
      {"update", 19, false, false, "1.00", "KX550", "2.01", "", SettingsFate::kUntouched,
       "Result: cancelled  KX550V201.BIN  KX550 1.00, file 2.01 (newer)  58.4 s  "
       "settings: unchanged  exit code 19\n"},
      {"update", 22, false, false, "2.02", "KX550", "2.01", "", SettingsFate::kUntouched,
       "Result: nothing changed  KX550V201.BIN  KX550 2.02, file 2.01 (older)  58.4 s  "
       "settings: unchanged  exit code 22\n"},
      {"check", 0, false, false, "2.01", "KX550", "2.01", "", SettingsFate::kUntouched,
       "Result: check only  KX550V201.BIN  KX550 2.01, file 2.01 (same)  58.4 s  "
       "settings: unchanged  exit code 0\n"},
      // Another model's image: its model is named, and versions of two models are not compared.
      {"check", 13, false, false, "1.00", "KX420", "2.01", "", SettingsFate::kUntouched,
       "Result: check only  KX550V201.BIN  KX550 1.00, file KX420 2.01  58.4 s  "
       "settings: unchanged  exit code 13\n"},
      {"restore", 13, false, false, "1.00", "", "", "", SettingsFate::kUntouched,
       "Result: nothing changed  KX550V201.BIN  KX550 1.00  58.4 s  settings: unchanged  "
       "exit code 13\n"},
      {"update", 16, true, true, "1.00", "KX550", "2.01", "2.00", SettingsFate::kNotRestored,
       "Result: failed  KX550V201.BIN  KX550 1.00 → 2.01 (the adapter reports 2.00)  "
       "65536 / 65536 bytes  58.4 s  settings: not written back  exit code 16\n"},
      {"update", 11, false, false, "", "KX550", "2.01", "", SettingsFate::kUntouched,
       "Result: failed, nothing changed  KX550V201.BIN  KX550  58.4 s  settings: unchanged  "
       "exit code 11\n"},
  };
  for (const Case& c : cases) {
    RunSummary s;
    s.mode = c.mode;
    s.exit_code = c.exit_code;
    s.file = "/img/KX550V201.BIN";
    s.model = "KX550";
    s.adapter_version = c.adapter_version;
    s.image_model = c.image_model;
    s.image_version = c.image_version;
    s.version_after = c.version_after;
    s.adapter_changed = c.adapter_changed;
    s.program_written = c.program_written;
    if (std::string(c.mode) == "update") s.bytes_sent = c.adapter_changed ? 65536 : 0;
    s.bytes_total = 65536;
    s.seconds = 58.44;
    s.settings = c.settings;
    EXPECT_EQ(SummaryLine(s), c.line);
  }
}

// Whether the image's version is newer than the adapter's, as a person reads versions, and what
// --yes writes of it.
TEST(CliVersions, ImageNewerSameOrOlder) {
  struct Case {
    const char* adapter;
    const char* image;
    std::optional<VersionOrder> order;
  };
  for (const Case& c : {
           Case{"1.00", "2.01", VersionOrder::kNewer},
           Case{"2.02", "2.01", VersionOrder::kOlder},
           Case{"2.01", "2.01", VersionOrder::kSame},
           Case{"9.99", "10.0", VersionOrder::kNewer},
           Case{"1.0A", "1.0B", VersionOrder::kNewer},
           Case{"", "2.01", std::nullopt},
           Case{"1.00", "", std::nullopt},
       }) {
    EXPECT_EQ(ImageVersionOrder(c.adapter, c.image), c.order) << c.adapter << " " << c.image;
  }
  struct Allowed {
    VersionsAllowed allowed;
    bool newer, same, older;
  };
  for (const Allowed& a :
       {Allowed{{false, false}, true, false, false}, Allowed{{true, false}, true, true, false},
        Allowed{{false, true}, true, false, true}, Allowed{{true, true}, true, true, true}}) {
    EXPECT_EQ(YesWrites(VersionOrder::kNewer, a.allowed), a.newer);
    EXPECT_EQ(YesWrites(VersionOrder::kSame, a.allowed), a.same);
    EXPECT_EQ(YesWrites(VersionOrder::kOlder, a.allowed), a.older);
    EXPECT_TRUE(YesWrites(std::nullopt, a.allowed));  // the session's own check decides
  }
  EXPECT_EQ(VersionOrderLines("1.00", "2.01"),
            "The firmware file's version 2.01 is newer than the adapter's version 1.00.\n");
  EXPECT_EQ(VersionOrderLines("2.02", "2.01", true),
            "The firmware file's version 2.01 is older than the adapter's version 2.02.\n"
            "With --yes, an older version is written only with --allow-older.\n");
  EXPECT_EQ(VersionOrderLines("2.01", "2.01", true),
            "The firmware file's version 2.01 is the adapter's own version.\n"
            "With --yes, the same version is written only with --allow-reinstall.\n");
  EXPECT_EQ(VersionOrderLines("", "2.01"), "");
}

TEST(CliOutcome, TableListsEveryCodeOnce) {
  const std::string table = ExitCodeTable();
  for (const int code : {0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}) {
    char row[8];
    std::snprintf(row, sizeof row, "%5d ", code);
    const size_t at = table.find(row);
    EXPECT_NE(at, std::string::npos) << code;
    EXPECT_EQ(table.find(row, at + 1), std::string::npos) << code;
  }
}

// Standard output and error of a console, read back through a pipe: the bytes as they were
// written, on Windows too (no code page, no CR before LF).
class ConsoleCapture {
 public:
  explicit ConsoleCapture(LineRedraw redraw) : console_(out_.WriteFd(), out_.WriteFd(), redraw) {
    EXPECT_TRUE(out_.Ok());
  }
  Console& Get() { return console_; }
  std::string Take() { return out_.TakeAvailable(); }

 private:
  TestPipe out_;
  Console console_;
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

// --yes answers the version question for a newer image, and for the same or an older one only
// when that was allowed; declined, it says what would allow it and asks nothing to be transferred.
TEST(CliVersions, YesAnswersTheVersionQuestionOnlyForWhatIsAllowed) {
  struct Case {
    const char* adapter;
    VersionsAllowed allowed;
    int answer;
    const char* says;
  };
  for (const Case& c :
       {Case{"1.00", {}, 1, "is newer than"}, Case{"2.02", {}, 0, "only with --allow-older"},
        Case{"2.02", {false, true}, 1, "is older than"},
        Case{"2.01", {true, false}, 1, "the adapter's own version"},
        Case{"2.01", {false, true}, 0, "only with --allow-reinstall"}}) {
    ConsoleCapture out(LineRedraw::kNone);
    VerCheckView view(out.Get(), nullptr, true, c.allowed);
    view.SetVer(c.adapter);
    view.SetUpver("2.01");
    EXPECT_EQ(view.ShowModal(), c.answer) << c.adapter;
    EXPECT_EQ(view.RefusedNotNewer(), c.answer == 0) << c.adapter;
    const std::string said = out.Take();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("Transfer the program?") != std::string::npos, c.answer == 1) << said;
    EXPECT_EQ(said.find("yes (--yes)") != std::string::npos, c.answer == 1) << said;
  }
}

TEST(CliProgress, PlainLinesEveryTenthWithoutRedrawing) {
  ConsoleCapture out(LineRedraw::kNone);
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
  ConsoleCapture out(LineRedraw::kErase);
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

// A Windows console that takes no escape sequences: spaces cover what a longer bar left, and
// only as many as it left.
TEST(CliProgress, BarRedrawnWithSpacesWhereEscapesAreNotTaken) {
  ConsoleCapture out(LineRedraw::kPad);
  out.Get().Redraw("[#.] 50%  500 / 1000 bytes  1.0 KiB/s");
  out.Get().Redraw("[##] 100%  1000 / 1000 bytes");
  out.Get().Redraw("[##] 100%  1000 / 1000 bytes  2.0 KiB/s");
  out.Get().Err("[完了]\n");
  out.Get().Redraw("[..] 0%");
  out.Get().EndLine();
  EXPECT_EQ(out.Take(),
            "\r[#.] 50%  500 / 1000 bytes  1.0 KiB/s"
            "\r[##] 100%  1000 / 1000 bytes         "
            "\r[##] 100%  1000 / 1000 bytes  2.0 KiB/s"
            "\n[完了]\n"
            "\r[..] 0%\n");
}

// A bar never wider than the terminal: the rate goes first, then the bytes, then bar length.
TEST(CliProgress, BarFitsTheTerminalsWidth) {
  const BodyCount body{12000, 20000};
  const std::string full = ProgressBar(60, body, 10240.0);
  EXPECT_EQ(full, "[##################............]  60%  12000 / 20000 bytes  10.0 KiB/s");
  struct Case {
    int columns;
    const char* bar;
  };
  for (const Case& c : {
           Case{0, "[##################............]  60%  12000 / 20000 bytes  10.0 KiB/s"},
           Case{200, "[##################............]  60%  12000 / 20000 bytes  10.0 KiB/s"},
           Case{60, "[##################............]  60%  12000 / 20000 bytes"},
           Case{40, "[##################............]  60%"},
           Case{20, "[#######.....]  60%"},
           Case{8, "[.]  60%"},
       }) {
    const std::string bar = ProgressBar(60, body, 10240.0, c.columns);
    EXPECT_EQ(bar, c.bar) << c.columns;
    if (c.columns > 8) {
      EXPECT_LT(static_cast<int>(bar.size()), c.columns) << c.columns;
    }
  }
}

TEST(CliProgress, RestartWaitShowsTheTimeWaitedAndAtMostHowLongMore) {
  using std::chrono::seconds;
  EXPECT_EQ(WaitLine(seconds(12), seconds(76)), "waited 12 s (at most 64 s more)");
  EXPECT_EQ(WaitLine(seconds(90), seconds(76)), "waited 90 s (at most 0 s more)");
  // On a pipe: the state line, then the wait line as it starts, once more after ten seconds.
  TestPipe out;
  Console console(out.WriteFd(), out.WriteFd(), LineRedraw::kNone);
  ProgressDisplay display(console);
  ProgressState state;
  state.shown = true;
  state.caption = "再起動中";
  state.msg = "再起動中です。";
  state.msg2 = true;
  state.wait_limit = std::chrono::milliseconds(75500);
  const auto start = ProgressDisplay::Clock::now();
  for (int s = 0; s <= 12; ++s)
    display.Update(state, start + seconds(s));
  EXPECT_EQ(out.TakeAvailable(),
            "再起動中: 再起動中です。 しばらくお待ち下さい。\n"
            "waited 0 s (at most 76 s more)\n"
            "waited 10 s (at most 66 s more)\n");
}

TEST(CliProgress, NewStateLineOnlyForANewCaptionOrMessage) {
  ConsoleCapture out(LineRedraw::kNone);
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

using testing::TempFolder;

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// --log with a Japanese folder and file name (UTF-8 on the command line): the file is made under
// that very name, emptied when it was there, and holds one line per event with the local time to
// the millisecond.
TEST(CliLog, JapaneseFileNameAndTimedLines) {
  TempFolder temp;
  const fs::path folder = temp.Path() / PathOfUtf8("ログ");
  fs::create_directories(folder);
  const fs::path file = folder / PathOfUtf8("対話記録.log");
  std::ofstream(file) << "an older log that must go\n";
  {
    const std::unique_ptr<DialogueLog> log = DialogueLog::Create(Utf8Of(file));
    log->Note("open COM3 at 115200 bps");
    log->Sent("AT\\I\r");
    log->Received(std::string("\r\nOK\r\n\x00", 7));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  const std::string text = ReadWhole(file);
  const std::regex lines(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} # open COM3 at 115200 bps\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} > AT\\\\\\\\I\\\\r\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} < \\\\r\\\\nOK\\\\r\\\\n\\\\x00\n");
  EXPECT_TRUE(std::regex_match(text, lines)) << text;
}

TEST(CliLog, FileThatCannotBeMadeIsRefusedWithItsName) {
  TempFolder temp;
  const std::string path = Utf8Of(temp.Path() / PathOfUtf8("無い") / "dialogue.log");
  try {
    DialogueLog::Create(path);
    ADD_FAILURE() << "made " << path;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST(CliPrompt, YesNoAnswers) {
  for (const char* yes : {"y", "Y", " yes ", "はい"})
    EXPECT_EQ(YesNoAnswer(yes), true) << yes;
  for (const char* no : {"n", "NO", "いいえ"})
    EXPECT_EQ(YesNoAnswer(no), false) << no;
  for (const char* neither : {"", "yess", "1"})
    EXPECT_EQ(YesNoAnswer(neither), std::nullopt) << neither;
}

// Questions answered from an input that is not a terminal: what was typed ahead answers at once,
// and an input that ends leaves the question and every later one unanswered.
TEST(CliPrompt, AnswersFromTheInput) {
  struct Case {
    const char* input;  // written before the questions; the input then ends
    std::vector<std::optional<std::string>> answers;
  };
  const Case cases[] = {
      {"COM3\n設定.txt\n", {"COM3", "設定.txt", std::nullopt}},
      {"\n", {"", std::nullopt}},
      {"y", {std::nullopt, std::nullopt}},  // no line end: not an answer
      {"", {std::nullopt}},
#ifdef _WIN32
      // A Windows program's input ends its lines with CR LF.
      {"設定.txt\r\nいいえ\r\n", {"設定.txt", "いいえ", std::nullopt}},
#endif
  };
  for (const Case& c : cases) {
    EventLoop loop;
    ConsoleCapture err(LineRedraw::kNone);
    TestPipe input;
    ASSERT_TRUE(input.Ok());
    ASSERT_TRUE(input.Write(c.input));
    input.CloseWrite();
    Prompter prompter(loop, err.Get(), input.ReadFd());
    std::vector<std::optional<std::string>> answers;
    for (size_t i = 0; i < c.answers.size(); ++i)
      answers.push_back(prompter.AskLine("? "));
    EXPECT_EQ(answers, c.answers) << c.input;
  }
}

// Runs `loop` until `done`, or for 20 s at most (only a hang gets there): false then.
bool RunUntilOrLimit(EventLoop& loop, const std::function<bool()>& done) {
  LoopTimer limit(loop);
  bool gave_up = false;
  limit.SetOnTimer([&] { gave_up = true; });
  limit.SetInterval(20000);
  loop.RunUntil([&] { return done() || gave_up; });
  return !gave_up;
}

// A question waits for its answer in a nested loop: the session's timers and the port's batches
// (posted from another thread, which waits for each) go on meanwhile, and the answer is read.
TEST(CliEventLoop, QuestionKeepsTimersAndPortEventsRunning) {
  EventLoop loop;
  ConsoleCapture err(LineRedraw::kNone);
  TestPipe input;
  ASSERT_TRUE(input.Ok());
  Prompter prompter(loop, err.Get(), input.ReadFd());
  LoopTimer poll_timer(loop);
  LoopTimer question_timer(loop);
  // Counted on the loop's thread and watched from the other one until the answer is typed.
  std::atomic<int> ticks = 0;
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
    // Answered once every batch was handled and the poll timer ticked under the question (or
    // the loop has given up, and the ticks with it).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ticks < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(input.Write("maybe\nY\n"));
  });
  LoopTimer limit(loop);
  bool gave_up = false;
  limit.SetOnTimer([&] { gave_up = true; });
  limit.SetInterval(20000);
  loop.RunUntil([&] { return answer.has_value() || gave_up; });
  watcher.join();

  EXPECT_FALSE(gave_up);
  EXPECT_EQ(answer, true);
  EXPECT_EQ(batches, 20);
  EXPECT_GE(ticks.load(), 3);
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

// The serial port's watcher and the console's threads post from threads of their own: each
// thread's work runs in the order it was posted, none is lost, also while the loop is busy.
TEST(CliEventLoop, WorkPostedFromOtherThreadsRunsInOrder) {
  EventLoop loop;
  constexpr int kEach = 2000;
  std::vector<int> ran[2];
  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        loop.Post([&, t, i] { ran[t].push_back(i); });
    });
  }
  EXPECT_TRUE(
      RunUntilOrLimit(loop, [&] { return ran[0].size() == kEach && ran[1].size() == kEach; }));
  for (std::thread& poster : posters)
    poster.join();
  for (const std::vector<int>& one : ran) {
    ASSERT_EQ(one.size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i)
      ASSERT_EQ(one[i], i);
  }
}

// The session's timers: the one due first ticks first, a stopped one never, and a handler that
// stops its own timer (as the session's handlers stop the response timer) gets no second tick.
TEST(CliEventLoop, TimersTickInTheOrderTheyAreDue) {
  EventLoop loop;
  LoopTimer late(loop);
  LoopTimer early(loop);
  LoopTimer middle(loop);
  LoopTimer stopped(loop);
  std::vector<std::string> ticks;
  const auto tick_once = [&](LoopTimer& timer, const char* name) {
    timer.SetOnTimer([&timer, &ticks, name] {
      ticks.push_back(name);
      timer.SetInterval(0);
    });
  };
  tick_once(late, "late");
  tick_once(early, "early");
  tick_once(middle, "middle");
  tick_once(stopped, "stopped");
  late.SetInterval(60);
  early.SetInterval(1);
  middle.SetInterval(30);
  stopped.SetInterval(10);
  stopped.SetInterval(0);
  EXPECT_TRUE(RunUntilOrLimit(loop, [&] { return ticks.size() == 3; }));
  EXPECT_EQ(ticks, (std::vector<std::string>{"early", "middle", "late"}));
}

// Ctrl+C and the requests to end arrive as events of the loop, in order, on its thread.
TEST(CliStopSignals, ArriveAsEventsOfTheLoop) {
  struct Case {
#ifdef _WIN32
    DWORD event;  // what the console's handler is called with
#else
    int signal;
#endif
    StopSignal expected;
  };
  const Case cases[] = {
#ifdef _WIN32
      {CTRL_C_EVENT, StopSignal::kInterrupt},
      {CTRL_BREAK_EVENT, StopSignal::kInterrupt},
#else
      {SIGINT, StopSignal::kInterrupt},
      {SIGTERM, StopSignal::kTerminate},
      {SIGQUIT, StopSignal::kInterrupt},
      {SIGHUP, StopSignal::kHangup},
#endif
  };
  EventLoop loop;
  std::vector<StopSignal> arrived;
  const std::thread::id loop_thread = std::this_thread::get_id();
  bool on_loop_thread = true;
  StopSignals signals(loop, [&](StopSignal signal) {
    arrived.push_back(signal);
    on_loop_thread = on_loop_thread && std::this_thread::get_id() == loop_thread;
  });
  std::vector<StopSignal> expected;
  for (const Case& c : cases) {
#ifdef _WIN32
    // The system calls the handler on a thread of its own; Ctrl+C is answered at once.
    int handled = FALSE;
    std::thread([&] { handled = OnConsoleControl(c.event); }).join();
    EXPECT_EQ(handled, TRUE);
#else
    ASSERT_EQ(std::raise(c.signal), 0);
#endif
    expected.push_back(c.expected);
  }
  EXPECT_TRUE(RunUntilOrLimit(loop, [&] { return arrived.size() == expected.size(); }));
  EXPECT_EQ(arrived, expected);
  EXPECT_TRUE(on_loop_thread);
}

#ifdef _WIN32
// With no StopSignals (before the first, after the last), every control event is left to the
// default handling, which ends the process. (A close with one is tested through the system's own
// control routine, in a program of its own: cli_program_win32_test.)
TEST(CliStopSignals, WithoutStopSignalsEventsGoToTheDefaultHandling) {
  EventLoop loop;
  std::optional<StopSignals> signals;
  signals.emplace(loop, [](StopSignal) {});
  signals.reset();
  for (const DWORD event :
       {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    EXPECT_EQ(OnConsoleControl(event), FALSE) << event;
  }
}
#endif

}  // namespace
}  // namespace verup::cli
