#include "cli/outcome.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/Verup.h"

namespace verup::cli {
namespace {

struct MessageOutcome {
  const char* message;
  ExitCode code;
};

constexpr MessageOutcome kOutcomes[] = {
    {text::kComplete, ExitCode::kCompleted},
    {text::kRestoreFailed, ExitCode::kRestoreFailed},
    {text::kNoAnswer, ExitCode::kNoAnswer},
    {text::kBadAnswer, ExitCode::kBadAnswer},
    {text::kWrongProduct, ExitCode::kWrongModel},
    {text::kUpdateFailed, ExitCode::kUpdateFailed},
    {text::kNoRestart, ExitCode::kNoRestart},
    {text::kWrongVersion, ExitCode::kWrongVersion},
    {text::kPortUnusable, ExitCode::kPortUnusable},
    {text::kRestoreDone, ExitCode::kCompleted},
    {text::kRestoreOnlyFailed, ExitCode::kRestoreFailed},
    {text::kSettingsOtherModel, ExitCode::kWrongModel},
    {text::kSettingsFileHarmful, ExitCode::kFileProblem},
    {text::kSettingsFileTooLong, ExitCode::kFileProblem},
    {text::kNoFileName, ExitCode::kFileProblem},
    {text::kFileNotFound, ExitCode::kFileProblem},
};

struct CodeLine {
  ExitCode code;
  const char* meaning;
};

constexpr CodeLine kCodeLines[] = {
    {ExitCode::kCompleted,
     "the update completed and the settings were restored (or the settings were saved, or "
     "written back and stored)"},
    {ExitCode::kInternalError, "an unexpected error of this program"},
    {ExitCode::kUsage,
     "bad command line (or a --log file that cannot be written), or no terminal to ask on and "
     "no --yes"},
    {ExitCode::kAnotherRuns, "an update of this user is already running (verup or verup-cli)"},
    {ExitCode::kRestoreFailed,
     "the update completed (or only settings were written back), but the settings were not all "
     "restored"},
    {ExitCode::kNoAnswer, "no answer from the adapter"},
    {ExitCode::kBadAnswer, "the adapter answered, but not as expected"},
    {ExitCode::kWrongModel, "the image (or settings file) is not for this adapter's model"},
    {ExitCode::kUpdateFailed, "the update failed (loader error, transfer failed)"},
    {ExitCode::kNoRestart, "the adapter did not come back after a restart"},
    {ExitCode::kWrongVersion, "after the update the adapter reports another version"},
    {ExitCode::kPortUnusable, "the port cannot be used"},
    {ExitCode::kFileProblem,
     "the image file is missing or cannot be read as an image (or the settings file cannot be "
     "read or written)"},
    {ExitCode::kCancelled,
     "a question was answered no, or the update was cancelled before the erase: nothing changed"},
    {ExitCode::kNoSettingsCopy,
     "the settings could not be kept on disk and the update stopped before the erase: nothing "
     "changed"},
    {ExitCode::kCancelledAfterErase,
     "the update was cancelled after the erase began: the adapter needs an update to run again"},
};

}  // namespace

ExitCode ExitCodeOf(const SessionRecord& record) {
  if (record.no_settings_copy) return ExitCode::kNoSettingsCopy;
  if (record.cancelled) {
    return record.adapter_changed ? ExitCode::kCancelledAfterErase : ExitCode::kCancelled;
  }
  for (auto it = record.messages.rbegin(); it != record.messages.rend(); ++it) {
    for (const MessageOutcome& outcome : kOutcomes) {
      if (*it == outcome.message) return outcome.code;
    }
  }
  if (record.application_error && !record.session_started) return ExitCode::kFileProblem;
  return ExitCode::kCancelled;
}

std::string ExitCodeMeaning(ExitCode code) {
  for (const CodeLine& line : kCodeLines) {
    if (line.code == code) return line.meaning;
  }
  return "exit code " + std::to_string(static_cast<int>(code));
}

std::string ExitCodeTable() {
  std::string table;
  for (const CodeLine& line : kCodeLines) {
    char row[160];
    std::snprintf(row, sizeof row, "  %3d  %s\n", static_cast<int>(line.code), line.meaning);
    table += row;
  }
  return table;
}

}  // namespace verup::cli
