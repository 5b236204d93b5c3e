// One run of the session (TMain_Form) behind the terminal's views, with everything it talks
// through: the event loop, the port (logged with --log), the timers, the stop signals and the
// questions. Each Run* runs one kind of session to its end and gives the exit code; Summary then
// says what the run came to.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/dialogue_log.h"
#include "cli/event_loop.h"
#include "cli/logged_com_port.h"
#include "cli/loop_timer.h"
#include "cli/main_view.h"
#include "cli/outcome.h"
#include "cli/prompter.h"
#include "cli/run_summary.h"
#include "cli/status_view.h"
#include "cli/stop_signals.h"
#include "cli/ver_check_view.h"
#include "core/Verup.h"
#include "core/image.h"
#include "core/kept_settings.h"

namespace verup::cli {

class CliSession {
 public:
  // `log`: the dialogue log, nullptr without --log. `terminal`: questions can be asked.
  CliSession(Console& console, const CliOptions& options, DialogueLog* log, bool terminal);
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  // The port checked, the start-up question, then the update of `image`.
  ExitCode Run(const std::string& image);
  // Whether `image` fits the adapter and --yes would write it: identification and version only.
  ExitCode RunCheck(const std::string& image);
  // Identification and the settings capture only, then the settings saved to `path`.
  ExitCode RunBackup(const std::string& path);
  // The settings of `file` (read from `path`) written back to the adapter.
  ExitCode RunRestore(const SettingsFile& file, const std::string& path);
  // The adapter's model and version only; they go to standard output as "MODEL VERSION".
  ExitCode RunIdentify();

  // What the run came to, for the closing line and --json.
  RunSummary Summary(const std::string& mode, ExitCode code, const std::string& file,
                     const std::string& port) const;

 private:
  // Says why, as the window program does, when the image is missing or unreadable; keeps its
  // header for the summary.
  std::optional<ExitCode> CheckImage(const std::string& image);
  // Opens the port and closes it again, saying why as the session would when it cannot be used.
  bool PortOpens();
  // The update's own facts, before the settings are written back at once from its failure box:
  // the restore that follows is a session of its own, which identifies the adapter anew.
  void KeepUpdateFacts();
  // A restore has sent its first line: from here the adapter's settings may have changed.
  bool RestoreBegun() const;
  ExitCode RunSession();
  void OnSignal(StopSignal signal);
  void OnHangup();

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
  // The image's header as read before the session; nothing when there is no image, or it was
  // not read.
  std::optional<ImageHeader> image_header_;
  struct UpdateFacts {
    std::string adapter_version;
    std::string version_after;
    bool adapter_changed;
    bool program_written;
  };
  std::optional<UpdateFacts> update_facts_;
  TMain_Form form_;
};

}  // namespace verup::cli
