/*
 * Reduces the record of a finished session to one exit code, and builds the help text that
 * explains the codes. Two constant tables drive this: one maps message texts to codes for
 * ExitCodeOf, the other pairs codes with their meanings for ExitCodeTable. They are separate, so a
 * new code needs its meaning added to the second even when no message leads to it.
 */
#include "cli/outcome.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/translation.h"
#include "core/Verup.h"

namespace verup::cli {
namespace {

struct MessageOutcome {
  const char* message;
  ExitCode code;
};

// Matched by whole text against the recorded messages, so these must be the same untranslated
// constants the session shows. The first matching row wins, and several texts may share a code.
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

// The meaning is kept untranslated and looked up only when the table is printed. Row order is the
// order of the listing.
struct CodeLine {
  ExitCode code;
  const char* meaning;
};

// What each code means, as --help lists it: lines of at most 72 columns.
constexpr CodeLine kCodeLines[] = {
    {ExitCode::kCompleted,
     N_("the update completed and the settings were restored (or the settings\n"
        "were saved, or written back and stored)")},
    {ExitCode::kInternalError, N_("an unexpected error of this program")},
    {ExitCode::kUsage,
     N_("bad command line, a file to write that cannot be written (or a backup's\n"
        "file that is there, without --force), no terminal to ask on and no\n"
        "--yes, or no --port on a machine without exactly one USB serial port")},
    {ExitCode::kAnotherRuns, N_("the port is in use by another update (verup or verup-cli)")},
    {ExitCode::kRestoreFailed,
     N_("the update completed (or only settings were written back), but the\n"
        "settings were not all restored")},
    {ExitCode::kNoAnswer, N_("no answer from the adapter")},
    {ExitCode::kBadAnswer, N_("the adapter answered, but not as expected")},
    {ExitCode::kWrongModel, N_("the image (or settings file) is not for this adapter's model")},
    {ExitCode::kUpdateFailed, N_("the update failed (loader error, transfer failed)")},
    {ExitCode::kNoRestart, N_("the adapter did not come back after a restart")},
    {ExitCode::kWrongVersion, N_("after the update the adapter reports another version")},
    {ExitCode::kPortUnusable, N_("the port cannot be used")},
    {ExitCode::kFileProblem,
     N_("the image file is missing or cannot be read as an image (or the settings\n"
        "file cannot be read or written)")},
    {ExitCode::kCancelled, N_("a question was answered no, or the update was cancelled before the\n"
                              "erase: nothing changed")},
    {ExitCode::kNoSettingsCopy,
     N_("the settings could not be kept on disk and the update stopped before the\n"
        "erase: nothing changed")},
    {ExitCode::kCancelledAfterErase,
     N_("the update was cancelled after the erase began: the adapter needs an\n"
        "update to run again")},
    {ExitCode::kNotNewer,
     N_("with --yes, the image's version is the adapter's own (without\n"
        "--allow-reinstall) or older (without --allow-older): nothing changed")},
};

}  // namespace

// The flags are tested before the messages because a cancelled or stopped session may also have
// shown a box that would match an outcome.
ExitCode ExitCodeOf(const SessionRecord& record) {
  if (record.no_settings_copy) return ExitCode::kNoSettingsCopy;
  if (record.cancelled) {
    return record.adapter_changed ? ExitCode::kCancelledAfterErase : ExitCode::kCancelled;
  }
  // Newest first, so a later result overrides an earlier one: kComplete followed by kRestoreFailed
  // gives 10, not 0. Messages that match no row are skipped.
  for (auto it = record.messages.rbegin(); it != record.messages.rend(); ++it) {
    for (const MessageOutcome& outcome : kOutcomes) {
      if (*it == outcome.message) return outcome.code;
    }
  }
  if (record.application_error && !record.session_started) return ExitCode::kFileProblem;
  return ExitCode::kCancelled;
}

std::string ExitCodeTable() {
  std::string table;
  for (const CodeLine& line : kCodeLines) {
    char number[16];
    // Seven columns for codes of up to three digits: 10 becomes three spaces, "10" and two spaces.
    // The continuation indent below must stay the same width.
    std::snprintf(number, sizeof number, "  %3d  ", static_cast<int>(line.code));
    std::string_view meaning = Tr(line.meaning);
    // The translation's own line breaks, each following line under the first.
    for (bool first = true; !meaning.empty(); first = false) {
      // Without a further line break find returns npos, and min turns that into the end of the
      // text.
      const size_t end = std::min(meaning.find('\n'), meaning.size());
      table += (first ? std::string(number) : std::string(7, ' ')) +
               std::string(meaning.substr(0, end)) + "\n";
      // Drops the line and its break, capped because the last line may have none: "ab\ncd" loses 3
      // characters, then 2, and the loop ends.
      meaning.remove_prefix(std::min(end + 1, meaning.size()));
    }
  }
  return table;
}

}  // namespace verup::cli
