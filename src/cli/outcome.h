// How an update ended, as the terminal program's exit code. Scripts depend on these numbers:
// they are listed in --help, the manual page and docs/verup-cli.md and never change meaning.
#pragma once

#include <string>
#include <vector>

namespace verup::cli {

enum class ExitCode : int {
  kCompleted = 0,
  kInternalError = 1,         // something the program did not expect
  kUsage = 2,                 // bad command line, or questions to ask without a terminal
  kAnotherRuns = 3,           // another update of this user drives the port (either program)
  kRestoreFailed = 10,        // the new firmware is in, the settings were not all restored
  kNoAnswer = 11,             // TAからの応答がありません。
  kBadAnswer = 12,            // TAからの応答が不正です。
  kWrongModel = 13,           // 製品IDが異なっています。
  kUpdateFailed = 14,         // バージョンアップに失敗しました。
  kNoRestart = 15,            // 本器の再起動が確認できません
  kWrongVersion = 16,         // バージョンアップに失敗しました (after the restart)
  kPortUnusable = 17,         // 指定されたポートは使用できません。
  kFileProblem = 18,          // no such file, or not readable as an image
  kCancelled = 19,            // a question answered no, or the update cancelled before the erase
  kNoSettingsCopy = 20,       // the settings could not be kept on disk, and the update stopped
  kCancelledAfterErase = 21,  // the update cancelled after the erase began
  kNotNewer = 22,  // with --yes, the same or an older version not allowed: nothing changed
};

// What the session showed, as its main view saw it.
struct SessionRecord {
  std::vector<std::string> messages;  // message box texts, in order
  bool application_error = false;     // the standard error box was shown
  bool session_started = false;       // the port opened and the dialogue began
  bool cancelled = false;             // the user confirmed a cancel of the running update
  bool adapter_changed = false;       // the erase was requested
  bool no_settings_copy = false;      // stopped before the erase for want of a settings copy
};

// The exit code of a session that ran to its end: a stop for want of a settings copy is that; a
// confirmed cancel is a cancel, of its own kind once the erase began (also when the failure box of
// an erased adapter followed it); otherwise the last message that names an outcome
// decides; without one, an error box before the session is a file problem, and anything else a
// cancel.
ExitCode ExitCodeOf(const SessionRecord& record);

// The exit codes as --help and docs/verup-cli.md list them.
std::string ExitCodeTable();

}  // namespace verup::cli
