#include "cli/cli_program.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/cli_texts.h"
#include "cli/console.h"
#include "cli/dialogue_log.h"
#include "cli/file_problem_text.h"
#include "cli/outcome.h"
#include "cli/port_choice.h"
#include "cli/port_option.h"
#include "cli/run_summary.h"
#include "cli/shell_quote.h"
#include "cli/standard_streams.h"
#include "cli/translation.h"
#include "core/kept_settings.h"
#include "core/settings_file_refusal.h"
#include "serial/port_discovery.h"
#include "system/port_guard.h"

namespace verup::cli {
namespace {

constexpr const char* kProgram = "verup-cli: ";
constexpr const char* kNeedsTerminal =
    N_("Standard input is not a terminal: the questions cannot be answered.\n"
       "Run with --yes from a script.\n");
constexpr const char* kPortInUse =
    N_("%s is in use by another update (verup or verup-cli). Run this one when it has ended.\n");
constexpr const char* kBackupFileThere =
    N_("%s is there already: --force replaces it with the adapter's settings");

int Code(ExitCode code) {
  return static_cast<int>(code);
}

// What the run does, as the JSON names it, and the file it works with.
struct RunKind {
  const char* mode;
  std::string file;
};

RunKind KindOf(const CliOptions& options) {
  if (!options.restore_settings.empty()) return {"restore", options.restore_settings};
  if (!options.backup_settings.empty()) return {"backup", options.backup_settings};
  if (options.identify) return {"identify", ""};
  return {options.check ? "check" : "update", options.image};
}

// The command line as a shell would take it again, for the log.
std::string QuotedArguments(const std::vector<std::string>& args) {
  std::string line = "verup-cli";
  for (const std::string& arg : args)
    line += " " + ShellQuoted(arg);
  return line;
}

// How a run that got past its command line ends: its exit code, noted in the log, and its outcome
// written to --json's file, refusals before the adapter was spoken to included.
class RunEnd {
 public:
  RunEnd(Console& console, const CliOptions& options, RunKind kind)
      : console_(console), json_(options.json) {
    early_.mode = kind.mode;
    early_.file = kind.file;
    early_.port = options.port;
  }

  void SetLog(DialogueLog* log) { log_ = log; }
  void SetPort(const std::string& port) { early_.port = port; }

  // Refused before the session: `message` says why.
  int Refuse(ExitCode code, const std::string& message) {
    console_.Err(std::string(kProgram) + message);
    RunSummary summary = early_;
    summary.exit_code = Code(code);
    return Finish(summary);
  }

  int Finish(const RunSummary& summary) {
    if (log_ != nullptr) {
      log_->Note("outcome: " + OutcomeName(summary.mode, summary.exit_code) + " (exit code " +
                 std::to_string(summary.exit_code) + ")");
    }
    if (!json_.empty()) {
      try {
        SaveSettingsFile(json_, SummaryJson(summary));
      } catch (const EInOutError& e) {
        console_.Err(std::string(kProgram) + CannotWriteText(json_, e) + "\n");
      }
    }
    return summary.exit_code;
  }

 private:
  Console& console_;
  const std::string json_;
  DialogueLog* log_ = nullptr;
  RunSummary early_;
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
  // The outcome's file first: every refusal from here on is written to it.
  if (!options.json.empty()) {
    try {
      CheckSettingsFileWritable(options.json);
    } catch (const EInOutError& e) {
      console.Err(std::string(kProgram) + CannotWriteText(options.json, e) + "\n");
      return Code(ExitCode::kUsage);
    }
  }
  const RunKind kind = KindOf(options);
  RunEnd end(console, options, kind);
  const bool terminal = streams.InputIsTerminal();
  const bool update = std::string(kind.mode) == "update";
  // Only an update asks.
  if (update && !terminal && !options.yes) return end.Refuse(ExitCode::kUsage, Tr(kNeedsTerminal));
  std::unique_ptr<DialogueLog> log;
  try {
    if (!options.log.empty()) log = DialogueLog::Create(options.log);
  } catch (const EInOutError& e) {
    return end.Refuse(ExitCode::kUsage, CannotWriteText(options.log, e) + "\n");
  }
  end.SetLog(log.get());
  if (log) {
    log->Note(std::string("verup-cli ") + VERUP_VERSION);
    log->Note("command line: " + QuotedArguments(args));
  }
  // The files the run will write are checked before anything is sent to the adapter, so that a
  // mistyped folder is found now, not after the adapter has been erased.
  for (const std::string* path : {&options.save_settings, &options.backup_settings}) {
    try {
      if (!path->empty()) CheckSettingsFileWritable(*path);
    } catch (const EInOutError& e) {
      if (log) log->Note(std::string("cannot write ") + e.what());
      return end.Refuse(ExitCode::kUsage, CannotWriteText(*path, e) + "\n");
    }
  }
  if (!options.backup_settings.empty() && !options.force) {
    std::error_code error;
    const std::string& path = options.backup_settings;
    if (std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                error)) {
      return end.Refuse(ExitCode::kUsage, Fill(Tr(kBackupFileThere), {path}) + "\n");
    }
  }
  SettingsFile restore;
  if (!options.restore_settings.empty()) {
    try {
      restore = ReadSettingsFile(options.restore_settings);
    } catch (const ESettingsFileRefused& e) {
      return end.Refuse(ExitCode::kFileProblem,
                        SettingsFileRefusalText(options.restore_settings, e) + "\n");
    }
  }
  const std::vector<serial::SerialPortInfo> ports =
      options.port.empty() ? serial::DiscoverSerialPorts(serial::SystemDiscoveryRoots())
                           : std::vector<serial::SerialPortInfo>{};
  const std::optional<PortChoice> chosen = ChoosePort(options.port, ports);
  if (!chosen) return end.Refuse(ExitCode::kUsage, NoPortChosenText(ports));
  const PortChoice& port = *chosen;
  // One update per port: runs on other ports go on side by side. When the lock cannot be taken
  // for another reason, go on without it, as the window program does.
  const system::PortGuard port_lock(system::PortGuardKey(PortDevice(port.port)));
  if (port_lock.AnotherUpdateRuns()) {
    return end.Refuse(ExitCode::kAnotherRuns, Fill(Tr(kPortInUse), {port.port}));
  }
  // Told before anything is sent, so that the user sees which device the run goes through; with
  // --identify beside the answer, which alone goes to standard output.
  options.port = port.port;
  end.SetPort(port.port);
  if (options.identify) {
    console.Err(port.line + "\n");
  } else {
    console.Out(port.line + "\n");
  }
  if (log) log->Note("port: " + port.port);
  try {
    CliSession session(console, options, log.get(), terminal);
    const ExitCode code =
        options.identify                    ? session.RunIdentify()
        : !options.restore_settings.empty() ? session.RunRestore(restore, options.restore_settings)
        : !options.backup_settings.empty()  ? session.RunBackup(options.backup_settings)
        : options.check                     ? session.RunCheck(options.image)
                                            : session.Run(options.image);
    const RunSummary summary = session.Summary(kind.mode, code, kind.file, options.port);
    const std::string closing = SummaryLine(summary);
    // The model and version are all --identify says on standard output.
    if (!options.identify) console.Out(closing);
    if (log) log->Note("result: " + closing.substr(0, closing.size() - 1));
    return end.Finish(summary);
  } catch (const std::exception& e) {
    console.Err(std::string(kProgram) + e.what() + "\n");
    return Code(ExitCode::kInternalError);
  }
}

}  // namespace verup::cli
