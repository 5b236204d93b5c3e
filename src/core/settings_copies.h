// The copies of the adapter's settings kept on disk before its program is erased, so that a crash,
// a closed terminal or a power cut during the update cannot take the only copy with it. One
// settings file per update, in a folder of the user's own, the newest few kept.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "core/kept_settings.h"

namespace verup {

inline constexpr int kKeptSettingsCopies = 20;

// Where the copies go: $XDG_STATE_HOME/verup, by default ~/.local/state/verup; on Windows
// %LOCALAPPDATA%\verup. Empty when the system names no such folder.
std::string SettingsCopiesFolder();

// `seconds` in the system's local time zone (the thread-safe call of each system).
std::tm LocalCalendarTime(std::time_t seconds);

// The local time for a settings file's header, "YYYY-MM-DD HH:MM:SS".
std::string SettingsFileTime(std::chrono::system_clock::time_point when);

// Writes `listing` with `header` as a new settings file in `folder` (made for the owner alone when
// missing), flushed to the disk with its folder, then removes all but the newest
// kKeptSettingsCopies copies. The file's path. Throws EInOutError with the reason when the copy
// could not be written; a copy that could not be removed is no failure.
std::string KeepSettingsCopy(const std::string& folder, const SettingsFileHeader& header,
                             std::string_view listing, std::chrono::system_clock::time_point when);

}  // namespace verup
