#include "cli/cli_program.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/cli_options.h"
#include "cli/cli_texts.h"
#include "cli/console.h"
#include "cli/dialogue_log.h"
#include "cli/event_loop.h"
#include "cli/logged_com_port.h"
#include "cli/loop_timer.h"
#include "cli/main_view.h"
#include "cli/outcome.h"
#include "cli/port_choice.h"
#include "cli/prompter.h"
#include "cli/standard_streams.h"
#include "cli/status_view.h"
#include "cli/stop_signals.h"
#include "cli/ver_check_view.h"
#include "core/Verup.h"
#include "instance/instance_lock.h"
#include "serial/port_discovery.h"
#include "serial/system_com_port.h"

namespace verup::cli {
namespace {

constexpr const char* kProgram = "verup-cli: ";
constexpr const char* kNeedsTerminal =
    "標準入力が端末ではないため、確認の質問に答えられません。\n"
    "スクリプトから実行する場合は --yes を付けて下さい。\n";
constexpr const char* kAnotherRuns =
    "別のバージョンアップ (verup または verup-cli) が実行中です。終了してから実行して下さい。\n";

int Code(ExitCode code) {
  return static_cast<int>(code);
}

// The session and everything it talks through, for one run.
class Session {
 public:
  Session(Console& console, const CliOptions& options, DialogueLog* log, bool terminal)
      : signals_(loop_, [this](StopSignal signal) { OnSignal(signal); }),
        prompter_(loop_, console, StandardStreams::kInput),
        port_(serial::MakeSystemComPort(loop_, {.accept_device_paths = true})),
        logged_port_(*port_, log),
        timer2_(loop_),
        tm_timeout_(loop_),
        main_view_(console, terminal ? &prompter_ : nullptr,
                   MainViewSettings{options.port, options.speed == 38400 ? 0 : 1, options.yes,
                                    options.save_settings}),
        status_view_(console, terminal ? &prompter_ : nullptr),
        ver_check_view_(console, terminal ? &prompter_ : nullptr, options.yes),
        form_(logged_port_, timer2_, tm_timeout_, main_view_, status_view_, ver_check_view_) {
    status_view_.SetOnTerminate([this] { form_.HandleEvent([this] { form_.CancelUpdate(); }); });
    status_view_.SetBodyCount([this]() -> std::optional<BodyCount> {
      // The body goes out in phase 11; phase 12 waits for the verdict with all of it sent.
      if (form_.Comm_phase != 11 && form_.Comm_phase != 12) return std::nullopt;
      return BodyCount{form_.Bpg_size - form_.Send_cnt, form_.Bpg_size};
    });
    loop_.SetAfterEvent([this] { status_view_.Draw(); });
  }

  // The start-up question, then the update of `image`; the exit code.
  ExitCode Run(const std::string& image) {
    form_.HandleEvent([&] { form_.FormCreate(image); });
    if (main_view_.TerminateRequested()) return ExitCode::kCancelled;
    form_.HandleEvent([this] { form_.Bt_jikkouClick(); });
    loop_.RunUntil(
        [this] { return main_view_.TerminateRequested() || !main_view_.SessionRunning(); });
    status_view_.Draw();
    return ExitCodeOf(SessionRecord{main_view_.Messages(), main_view_.ApplicationErrorShown(),
                                    main_view_.SessionStarted(), status_view_.Cancelled()});
  }

 private:
  void OnSignal(StopSignal signal) {
    // The cancel question stays as it is (and is asked again); any other question ends
    // unanswered, which declines it.
    if (status_view_.CancelQuestionUp()) {
      status_view_.RequestCancel(true);
      return;
    }
    if (prompter_.Asking()) {
      prompter_.Abandon();
      return;
    }
    if (!main_view_.SessionRunning()) return;
    // Ctrl+C asks on a terminal; a signal from a script (or without a terminal) cancels.
    status_view_.RequestCancel(signal == StopSignal::kInterrupt);
  }

  EventLoop loop_;
  StopSignals signals_;
  Prompter prompter_;
  std::unique_ptr<TComPort> port_;
  LoggedComPort logged_port_;
  LoopTimer timer2_;
  LoopTimer tm_timeout_;
  MainView main_view_;
  StatusView status_view_;
  VerCheckView ver_check_view_;
  TMain_Form form_;
};

}  // namespace

int RunCli(const std::vector<std::string>& args) {
  const StandardStreams streams;
  Console console(StandardStreams::kOutput, StandardStreams::kError, streams.OutputRedraw());
  CliOptions options;
  try {
    options = ParseCliOptions(args);
  } catch (const std::invalid_argument& e) {
    console.Err(std::string(kProgram) + e.what() + " (see verup-cli --help)\n");
    return Code(ExitCode::kUsage);
  }
  if (options.help) {
    console.Out(CliUsage());
    return Code(ExitCode::kCompleted);
  }
  if (options.list_ports) {
    const std::vector<serial::SerialPortInfo> ports =
        serial::DiscoverSerialPorts(serial::SystemDiscoveryRoots());
    if (ports.empty()) console.Err(std::string(kProgram) + text::kNoPortsFound + "\n");
    console.Out(PortListing(ports));
    return Code(ExitCode::kCompleted);
  }
  const bool terminal = streams.InputIsTerminal();
  if (!terminal && !options.yes) {
    console.Err(std::string(kProgram) + kNeedsTerminal);
    return Code(ExitCode::kUsage);
  }
  // As the window program: when the lock cannot be taken for another reason, go on without it.
  const instance::InstanceLock lock;
  if (lock.AnotherInstanceRuns()) {
    console.Err(std::string(kProgram) + kAnotherRuns);
    return Code(ExitCode::kAnotherRuns);
  }
  std::unique_ptr<DialogueLog> log;
  try {
    if (!options.log.empty()) log = DialogueLog::Create(options.log);
  } catch (const std::runtime_error& e) {
    console.Err(std::string(kProgram) + e.what() + "\n");
    return Code(ExitCode::kUsage);
  }
  // Told before anything is sent, so that the user sees which device the update goes through.
  const PortChoice port =
      ChoosePort(options.port, options.port.empty()
                                   ? serial::DiscoverSerialPorts(serial::SystemDiscoveryRoots())
                                   : std::vector<serial::SerialPortInfo>{});
  options.port = port.port;
  console.Out(port.line + "\n");
  try {
    Session session(console, options, log.get(), terminal);
    return Code(session.Run(options.image));
  } catch (const std::exception& e) {
    console.Err(std::string(kProgram) + e.what() + "\n");
    return Code(ExitCode::kInternalError);
  }
}

}  // namespace verup::cli
