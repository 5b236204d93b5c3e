#include "cli/cli_session.h"

#include <exception>

#include "cli/cli_texts.h"
#include "cli/file_problem_text.h"
#include "cli/standard_streams.h"
#include "cli/translation.h"
#include "core/ansi.h"
#include "core/port_refusal_text.h"
#include "serial/system_com_port.h"

namespace verup::cli {

CliSession::CliSession(Console& console, const CliOptions& options, DialogueLog* log, bool terminal)
    : log_(log),
      console_(console),
      signals_(loop_, [this](StopSignal signal) { OnSignal(signal); }),
      prompter_(loop_, console, StandardStreams::kInput),
      port_(serial::MakeSystemComPort(loop_, {.accept_device_paths = true})),
      logged_port_(*port_, log),
      timer2_(loop_),
      tm_timeout_(loop_),
      ticker_(loop_),
      main_view_(
          console, terminal ? &prompter_ : nullptr,
          MainViewSettings{options.port, options.speed == 38400 ? 0 : 1, options.yes,
                           options.save_settings, options.image,
                           options.restore_settings.empty() && options.backup_settings.empty() &&
                               !options.check && !options.identify,
                           [this] { KeepUpdateFacts(); }}),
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

ExitCode CliSession::Run(const std::string& image) {
  // A missing or unreadable image, and a port that cannot be used, are said before the user is
  // asked anything.
  if (const std::optional<ExitCode> refused = CheckImage(image)) return *refused;
  if (!PortOpens()) return ExitCode::kPortUnusable;
  form_.HandleEvent([&] { form_.FormCreate(image); });
  if (main_view_.TerminateRequested()) return ExitCode::kCancelled;
  form_.HandleEvent([this] { form_.Bt_jikkouClick(); });
  const ExitCode code = RunSession();
  return ver_check_view_.RefusedNotNewer() ? ExitCode::kNotNewer : code;
}

ExitCode CliSession::RunCheck(const std::string& image) {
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

ExitCode CliSession::RunBackup(const std::string& path) {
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

ExitCode CliSession::RunRestore(const SettingsFile& file, const std::string& path) {
  form_.HandleEvent([&] { form_.StartRestore(file, path); });
  return RunSession();
}

ExitCode CliSession::RunIdentify() {
  form_.HandleEvent([this] { form_.StartIdentify(); });
  const ExitCode code = RunSession();
  // The session ends without a box once both are known.
  if (status_view_.Cancelled() || !main_view_.Messages().empty() || form_.Ta_ver.empty()) {
    return code;
  }
  console_.Out(AnsiToUtf8(form_.Ta_id) + " " + AnsiToUtf8(form_.Ta_ver) + "\n");
  return ExitCode::kCompleted;
}

RunSummary CliSession::Summary(const std::string& mode, ExitCode code, const std::string& file,
                               const std::string& port) const {
  RunSummary summary;
  summary.mode = mode;
  summary.exit_code = static_cast<int>(code);
  summary.file = file;
  summary.port = port;
  summary.model = AnsiToUtf8(form_.Ta_id);
  summary.adapter_version = AnsiToUtf8(form_.Ta_ver);
  if (image_header_) {
    summary.image_model = AnsiToUtf8(image_header_->id);
    summary.image_version = AnsiToUtf8(image_header_->ver);
    summary.bytes_total = image_header_->body_size;
  }
  summary.version_after = AnsiToUtf8(form_.Ta_ver_after);
  summary.adapter_changed = form_.Erase_begun_flag;
  summary.program_written = form_.Load_done_flag;
  if (update_facts_) {
    summary.adapter_version = update_facts_->adapter_version;
    summary.version_after = update_facts_->version_after;
    summary.adapter_changed = update_facts_->adapter_changed;
    summary.program_written = update_facts_->program_written;
  }
  if (mode == "update" && image_header_) {
    // Send_cnt counts down from the whole body as it goes (both 0 before 実行 read the image).
    summary.bytes_sent = form_.Bpg_size - form_.Send_cnt;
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

std::optional<ExitCode> CliSession::CheckImage(const std::string& image) {
  if (!ImageFileExists(image)) {
    main_view_.MessageBox(verup::text::kFileNotFound, verup::text::kCaptionSelect, MsgIcon::Error,
                          MsgButtons::Ok);
    return ExitCode::kFileProblem;
  }
  try {
    image_header_ = ReadImageHeader(image);
  } catch (const EInOutError& e) {
    main_view_.ShowApplicationError(e.what());
    return ExitCode::kFileProblem;
  }
  if (log_ != nullptr) {
    log_->Note("image: " + image + " (model " + AnsiToUtf8(image_header_->id) + ", version " +
               AnsiToUtf8(image_header_->ver) + ", " + std::to_string(image_header_->body_size) +
               " body bytes)");
  }
  return std::nullopt;
}

void CliSession::KeepUpdateFacts() {
  update_facts_ = UpdateFacts{AnsiToUtf8(form_.Ta_ver), AnsiToUtf8(form_.Ta_ver_after),
                              form_.Erase_begun_flag, form_.Load_done_flag};
}

bool CliSession::PortOpens() {
  form_.HandleEvent([this] { form_.Comm1Open(); });
  if (!form_.Comm1_Open_flag) {
    main_view_.MessageBoxWithDetails(verup::text::kPortUnusable, verup::text::kCaptionError,
                                     MsgIcon::Error, PortRefusalDetails(form_.Comm1_Open_refusal),
                                     form_.Comm1_Open_error);
    return false;
  }
  form_.HandleEvent([this] { form_.Comm1Close(); });
  return true;
}

bool CliSession::RestoreBegun() const {
  // A file refused before it was sent (another model's) changed nothing; the run's one restore
  // starts from its first line.
  return form_.Session_kind == SessionKind::kRestore && form_.Val_sendcnt > 0;
}

ExitCode CliSession::RunSession() {
  loop_.RunUntil(
      [this] { return main_view_.TerminateRequested() || !main_view_.SessionRunning(); });
  status_view_.Draw();
  SessionRecord record{main_view_.Messages(), main_view_.ApplicationErrorShown(),
                       main_view_.SessionStarted(), status_view_.Cancelled()};
  record.adapter_changed = form_.Erase_begun_flag;
  record.no_settings_copy = form_.No_copy_stop_flag;
  return ExitCodeOf(record);
}

void CliSession::OnSignal(StopSignal signal) {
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
// erase nothing has changed, and the update is cancelled; from the erase on it goes on to its end
// without the terminal (what can no longer be written is dropped; --log goes on), since stopping
// there would leave the adapter without a program and its settings unwritten.
void CliSession::OnHangup() {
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

}  // namespace verup::cli
