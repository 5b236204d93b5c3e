// The copies of the adapter's settings kept on disk before its program is erased, so that a crash,
// a closed terminal or a power cut during the update cannot take the only copy with it. One
// settings file per update, in a folder of the user's own, the newest few kept.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/kept_settings.h"

namespace verup {

// Copies whose settings are settled (written back and stored, or never at risk) beyond this many
// are removed, the oldest first. A copy whose settings were not written back is never removed.
inline constexpr int kKeptSettingsCopies = 20;

// What became of the settings a copy holds, as its "# outcome:" comment line says it.
enum class CopyOutcome {
  kInProgress,      // the update is running, or ended without a word (a crash, a power cut)
  kNotWrittenBack,  // the update failed, or did not get every line back and stored
  kStored,          // the update wrote them back and the adapter stored them
  kRestoredLater,   // a later restore wrote them back and the adapter stored them
  kNotErased,       // the update stopped before the erase: the adapter kept its own
};

// The outcome a copy's text names; kInProgress when it names none (a copy of an older version).
CopyOutcome OutcomeOfCopy(std::string_view file_text);

// Whether the settings of a copy with this outcome are safe elsewhere, so that it may go.
bool CopySettled(CopyOutcome outcome);

// Where the copies go: $XDG_STATE_HOME/verup, by default ~/.local/state/verup; on Windows
// %LOCALAPPDATA%\verup. Empty when the system names no such folder.
std::string SettingsCopiesFolder();

// `seconds` in the system's local time zone (the thread-safe call of each system).
std::tm LocalCalendarTime(std::time_t seconds);

// The local time for a settings file's header, "YYYY-MM-DD HH:MM:SS".
std::string SettingsFileTime(std::chrono::system_clock::time_point when);

// Writes `listing` with `header` as a new settings file in `folder` (made for the owner alone when
// missing), its outcome kInProgress, flushed to the disk with its folder, then removes the settled
// copies beyond the newest kKeptSettingsCopies of them. The file's path. Throws EInOutError with
// the reason when the copy could not be written; a copy that could not be removed is no failure.
std::string KeepSettingsCopy(const std::string& folder, const SettingsFileHeader& header,
                             std::string_view listing, std::chrono::system_clock::time_point when);

// Rewrites the outcome line of the copy at `path` (as SaveSettingsFile writes: whole or not at
// all), `when` naming the time of a later restore. Throws EInOutError when it cannot.
void MarkSettingsCopy(const std::string& path, CopyOutcome outcome,
                      std::chrono::system_clock::time_point when);

// A kept copy as its comment lines describe it, for a person choosing one to put back.
struct KeptCopyEntry {
  std::string path;  // UTF-8
  std::string model;
  std::string adapter_version;
  std::string time;  // when it was kept, "YYYY-MM-DD HH:MM:SS"; from its name when no line says
  CopyOutcome outcome = CopyOutcome::kInProgress;
  std::string restored_time;  // when a later restore put it back (kRestoredLater); else empty
};

// The copies kept in `folder`, newest first. Files of other names, folders and copies that cannot
// be read are left out; a missing folder holds none.
std::vector<KeptCopyEntry> ListSettingsCopies(const std::string& folder);

// Whether `path` names one of the copies kept in `folder` (not a file of the user's own).
bool IsSettingsCopy(const std::string& folder, const std::string& path);

}  // namespace verup
