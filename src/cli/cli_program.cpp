#include "cli/cli_program.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/cli_options.h"
#include "cli/cli_texts.h"
#include "cli/console.h"
#include "cli/dialogue_log.h"
#include "cli/event_loop.h"
#include "cli/file_problem_text.h"
#include "cli/logged_com_port.h"
#include "cli/loop_timer.h"
#include "cli/main_view.h"
#include "cli/outcome.h"
#include "cli/port_choice.h"
#include "cli/prompter.h"
#include "cli/run_summary.h"
#include "cli/standard_streams.h"
#include "cli/status_view.h"
#include "cli/stop_signals.h"
#include "cli/translation.h"
#include "cli/ver_check_view.h"
#include "core/Verup.h"
#include "core/ansi.h"
#include "core/image.h"
#include "core/kept_settings.h"
#include "core/settings_file_refusal.h"
#include "instance/instance_lock.h"
#include "serial/port_discovery.h"
#include "serial/system_com_port.h"

namespace verup::cli {
namespace {

constexpr const char* kProgram = "verup-cli: ";
constexpr const char* kNeedsTerminal =
    N_("Standard input is not a terminal: the questions cannot be answered.\n"
       "Run with --yes from a script.\n");
constexpr const char* kAnotherRuns =
    N_("Another update (verup or verup-cli) is running. Run this one when it has ended.\n");

int Code(ExitCode code) {
  return static_cast<int>(code);
}

// The session and everything it talks through, for one run.
class Session {
 public:
  Session(Console& console, const CliOptions& options, DialogueLog* log, bool terminal)
      : log_(log),
        console_(console),
        signals_(loop_, [this](StopSignal signal) { OnSignal(signal); }),
        prompter_(loop_, console, StandardStreams::kInput),
        port_(serial::MakeSystemComPort(loop_, {.accept_device_paths = true})),
        logged_port_(*port_, log),
        timer2_(loop_),
        tm_timeout_(loop_),
        ticker_(loop_),
        main_view_(console, terminal ? &prompter_ : nullptr,
                   MainViewSettings{options.port, options.speed == 38400 ? 0 : 1, options.yes,
                                    options.save_settings, options.image}),
        status_view_(console, terminal ? &prompter_ : nullptr),
        ver_check_view_(console, terminal ? &prompter_ : nullptr, options.yes,
                        VersionsAllowed{options.allow_reinstall, options.allow_older}),
        allowed_{options.allow_reinstall, options.allow_older},
        form_(logged_port_, timer2_, tm_timeout_, main_view_, status_view_, ver_check_view_) {
    status_view_.SetOnTerminate([this] { form_.HandleEvent([this] { form_.CancelUpdate(); }); });
    status_view_.SetBodyCount([this]() -> std::optional<BodyCount> {
      // The body goes out in phase 11; phase 12 waits for the verdict with all of it sent.
      if (form_.Comm_phase != 11 && form_.Comm_phase != 12) return std::nullopt;
      return BodyCount{form_.Bpg_size - form_.Send_cnt, form_.Bpg_size};
    });
    status_view_.SetWaitLimit([this]() -> std::optional<std::chrono::milliseconds> {
      const int limit = form_.RestartWaitGiveUpMs();
      if (limit < 0) return std::nullopt;
      return std::chrono::milliseconds(limit);
    });
    loop_.SetAfterEvent([this] { status_view_.Draw(); });
    // The restart waits pass 30 s and more without an event: the wait line moves every second.
    ticker_.SetOnTimer([] {});
    ticker_.SetInterval(1000);
  }

  // The start-up question, then the update of `image`; the exit code.
  ExitCode Run(const std::string& image) {
    // A missing or unreadable image is said before the user is asked anything.
    if (const std::optional<ExitCode> refused = CheckImage(image)) return *refused;
    form_.HandleEvent([&] { form_.FormCreate(image); });
    if (main_view_.TerminateRequested()) return ExitCode::kCancelled;
    form_.HandleEvent([this] { form_.Bt_jikkouClick(); });
    const ExitCode code = RunSession();
    return ver_check_view_.RefusedNotNewer() ? ExitCode::kNotNewer : code;
  }

  // Whether `image` fits the adapter: identification and version only, then the session ends.
  ExitCode RunCheck(const std::string& image) {
    if (const std::optional<ExitCode> refused = CheckImage(image)) return *refused;
    form_.Bpg_filename = image;
    main_view_.SetFilenameText(FileNamePart(image));
    form_.HandleEvent([this] { form_.StartCheck(); });
    const ExitCode code = RunSession();
    if (form_.Check_fits_flag) {
      const std::string adapter_version = AnsiToUtf8(form_.Ta_ver);
      const std::string image_version = AnsiToUtf8(form_.Bpg_ver);
      const bool written = YesWrites(ImageVersionOrder(adapter_version, image_version), allowed_);
      console_.Out(std::string(Tr(text::kImageFits)) + "\n" +
                   VersionOrderLines(adapter_version, image_version, !written));
      return written ? ExitCode::kCompleted : ExitCode::kNotNewer;
    }
    return code == ExitCode::kCompleted ? ExitCode::kWrongModel : code;
  }

  // What the run came to, for the closing line and --json.
  RunSummary Summary(const char* mode, ExitCode code, const std::string& file,
                     const std::string& port) const {
    RunSummary summary;
    summary.mode = mode;
    summary.exit_code = static_cast<int>(code);
    summary.outcome = ExitCodeMeaning(code);
    summary.file = file;
    summary.port = port;
    summary.model = AnsiToUtf8(form_.Ta_id);
    summary.adapter_version = AnsiToUtf8(form_.Ta_ver);
    if (form_.Session_kind == SessionKind::kUpdate || form_.Session_kind == SessionKind::kCheck) {
      summary.image_model = AnsiToUtf8(form_.Bpg_id);
      summary.image_version = AnsiToUtf8(form_.Bpg_ver);
    }
    summary.version_after = AnsiToUtf8(form_.Ta_ver_after);
    summary.adapter_changed = form_.Erase_begun_flag;
    summary.program_written = form_.Load_done_flag;
    if (form_.Session_kind == SessionKind::kUpdate && form_.Erase_begun_flag) {
      summary.bytes_sent = form_.Bpg_size - form_.Send_cnt;
      summary.bytes_total = form_.Bpg_size;
    }
    summary.seconds = std::chrono::duration<double>(EventLoop::Clock::now() - started_).count();
    const bool written_back = code == ExitCode::kCompleted;
    if (form_.Session_kind == SessionKind::kBackup) {
      summary.settings = written_back ? SettingsFate::kSaved : SettingsFate::kUntouched;
    } else if (RestoreBegun() || (form_.Erase_begun_flag && form_.Val_recvcnt > 0)) {
      summary.settings = written_back ? SettingsFate::kRestored : SettingsFate::kNotRestored;
    }
    for (const std::string& line : form_.Replay_refused)
      summary.refused.push_back(AnsiToUtf8(line));
    for (const std::string& line : form_.Replay_unanswered)
      summary.unanswered.push_back(AnsiToUtf8(line));
    summary.settings_copy = form_.Val_copy_path;
    return summary;
  }

  // Identification and the settings capture only, then the settings saved to `path`.
  ExitCode RunBackup(const std::string& path) {
    form_.HandleEvent([this] { form_.StartBackup(); });
    const ExitCode code = RunSession();
    if (!form_.Backup_done_flag) return code;
    try {
      SaveSettingsFile(path, SettingsFileText(form_.Val_listing, form_.Val_header));
    } catch (const EInOutError& e) {
      const std::string reason = e.Error() != 0 ? ReasonText(e.Error()) : std::string(e.what());
      console_.Err(Fill(Tr(text::kSettingsNotSaved), {path, reason}) + "\n");
      return ExitCode::kFileProblem;
    }
    console_.Err(Fill(Tr(text::kSettingsSaved), {path}) + "\n");
    return ExitCode::kCompleted;
  }

  // The settings of `file` (read from `path`) written back to the adapter.
  ExitCode RunRestore(const SettingsFile& file, const std::string& path) {
    form_.HandleEvent([&] { form_.StartRestore(file, path); });
    return RunSession();
  }

 private:
  std::optional<ExitCode> CheckImage(const std::string& image) {
    if (!ImageFileExists(image)) {
      main_view_.MessageBox(verup::text::kFileNotFound, verup::text::kCaptionSelect, MsgIcon::Error,
                            MsgButtons::Ok);
      return ExitCode::kFileProblem;
    }
    try {
      ReadImageHeader(image);
    } catch (const EInOutError& e) {
      main_view_.ShowApplicationError(e.what());
      return ExitCode::kFileProblem;
    }
    return std::nullopt;
  }

  // A restore has sent its first line: from here the adapter's settings may have changed. A file
  // refused before (another model's) changed nothing. The run's one restore starts from line 0.
  bool RestoreBegun() const {
    return form_.Session_kind == SessionKind::kRestore && form_.Val_sendcnt > 0;
  }

  ExitCode RunSession() {
    loop_.RunUntil(
        [this] { return main_view_.TerminateRequested() || !main_view_.SessionRunning(); });
    status_view_.Draw();
    SessionRecord record{main_view_.Messages(), main_view_.ApplicationErrorShown(),
                         main_view_.SessionStarted(), status_view_.Cancelled()};
    record.adapter_changed = form_.Erase_begun_flag;
    record.no_settings_copy = form_.No_copy_stop_flag;
    return ExitCodeOf(record);
  }

  void OnSignal(StopSignal signal) {
    if (signal == StopSignal::kHangup) {
      OnHangup();
      return;
    }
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
    status_view_.RequestCancel(signal == StopSignal::kInterrupt && !hung_up_);
  }

  // The terminal is gone. No question can be answered any more: each ends unanswered. Before the
  // erase nothing has changed, and the update is cancelled; from the erase on it goes on to its
  // end without the terminal (what can no longer be written is dropped; --log goes on), since
  // stopping there would leave the adapter without a program and its settings unwritten.
  void OnHangup() {
    if (hung_up_) return;
    hung_up_ = true;
    if (log_ != nullptr) log_->Note("terminal hung up (SIGHUP)");
    // A question up (the cancel question too) ends unanswered, which declines it.
    prompter_.LoseTerminal();
    if (!main_view_.SessionRunning() || form_.Erase_begun_flag) return;
    // Once the question has unwound, and only if the erase has not begun meanwhile.
    loop_.Post([this] {
      if (main_view_.SessionRunning() && !form_.Erase_begun_flag) {
        status_view_.RequestCancel(false);
      }
    });
  }

  DialogueLog* log_;
  Console& console_;
  bool hung_up_ = false;
  EventLoop loop_;
  StopSignals signals_;
  Prompter prompter_;
  std::unique_ptr<TComPort> port_;
  LoggedComPort logged_port_;
  LoopTimer timer2_;
  LoopTimer tm_timeout_;
  LoopTimer ticker_;
  const EventLoop::Clock::time_point started_ = EventLoop::Clock::now();
  MainView main_view_;
  StatusView status_view_;
  VerCheckView ver_check_view_;
  const VersionsAllowed allowed_;
  TMain_Form form_;
};

}  // namespace

int RunCli(const std::vector<std::string>& args) {
  SetUpTranslation();
  const StandardStreams streams;
  Console console(StandardStreams::kOutput, StandardStreams::kError, streams.OutputRedraw(),
                  streams.QuestionStream());
  CliOptions options;
  try {
    options = ParseCliOptions(args);
  } catch (const std::invalid_argument& e) {
    console.Err(std::string(kProgram) + Fill(Tr("%s (see verup-cli --help)"), {e.what()}) + "\n");
    return Code(ExitCode::kUsage);
  }
  if (options.help) {
    console.Out(CliUsage());
    return Code(ExitCode::kCompleted);
  }
  if (options.version) {
    console.Out(std::string("verup-cli ") + VERUP_VERSION + "\n");
    return Code(ExitCode::kCompleted);
  }
  if (options.list_ports) {
    const std::vector<serial::SerialPortInfo> ports =
        serial::DiscoverSerialPorts(serial::SystemDiscoveryRoots());
    if (ports.empty()) console.Err(std::string(kProgram) + Tr(text::kNoPortsFound) + "\n");
    console.Out(PortListing(ports));
    return Code(ExitCode::kCompleted);
  }
  const bool terminal = streams.InputIsTerminal();
  const bool update =
      options.restore_settings.empty() && options.backup_settings.empty() && !options.check;
  // A backup and a restore ask nothing.
  if (update && !terminal && !options.yes) {
    console.Err(std::string(kProgram) + Tr(kNeedsTerminal));
    return Code(ExitCode::kUsage);
  }
  // As the window program: when the lock cannot be taken for another reason, go on without it.
  const instance::InstanceLock lock;
  if (lock.AnotherInstanceRuns()) {
    console.Err(std::string(kProgram) + Tr(kAnotherRuns));
    return Code(ExitCode::kAnotherRuns);
  }
  std::unique_ptr<DialogueLog> log;
  try {
    if (!options.log.empty()) log = DialogueLog::Create(options.log);
  } catch (const EInOutError& e) {
    console.Err(std::string(kProgram) + CannotWriteText(options.log, e) + "\n");
    return Code(ExitCode::kUsage);
  }
  // The files the run will write are checked before anything is sent to the adapter, so that a
  // mistyped folder is found now, not after the adapter has been erased.
  for (const std::string* path :
       {&options.save_settings, &options.backup_settings, &options.json}) {
    try {
      if (!path->empty()) CheckSettingsFileWritable(*path);
    } catch (const EInOutError& e) {
      if (log) log->Note(std::string("cannot write ") + e.what());
      console.Err(std::string(kProgram) + CannotWriteText(*path, e) + "\n");
      return Code(ExitCode::kUsage);
    }
  }
  SettingsFile restore;
  if (!options.restore_settings.empty()) {
    try {
      restore = ReadSettingsFile(options.restore_settings);
    } catch (const ESettingsFileRefused& e) {
      console.Err(std::string(kProgram) + SettingsFileRefusalText(options.restore_settings, e) +
                  "\n");
      return Code(ExitCode::kFileProblem);
    }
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
    const bool restoring = !options.restore_settings.empty();
    const bool backing_up = !options.backup_settings.empty();
    const char* mode = restoring       ? "restore"
                       : backing_up    ? "backup"
                       : options.check ? "check"
                                       : "update";
    const std::string& file = restoring    ? options.restore_settings
                              : backing_up ? options.backup_settings
                                           : options.image;
    const ExitCode code = restoring       ? session.RunRestore(restore, options.restore_settings)
                          : backing_up    ? session.RunBackup(options.backup_settings)
                          : options.check ? session.RunCheck(options.image)
                                          : session.Run(options.image);
    const RunSummary summary = session.Summary(mode, code, file, options.port);
    console.Out(SummaryLine(summary));
    if (!options.json.empty()) {
      try {
        SaveSettingsFile(options.json, SummaryJson(summary));
      } catch (const EInOutError& e) {
        console.Err(std::string(kProgram) + CannotWriteText(options.json, e) + "\n");
      }
    }
    return Code(code);
  } catch (const std::exception& e) {
    console.Err(std::string(kProgram) + e.what() + "\n");
    return Code(ExitCode::kInternalError);
  }
}

}  // namespace verup::cli
