// A settings file is checked as a whole before a restore sends any of it: a line that would take
// the adapter into its loader, erase or restart it, reset it to its factory settings, take it off
// line, or change how it answers (so that the restore could no longer read its answers) is
// refused with its line number, and so is a file too long for the write-back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kept_settings.h"

namespace verup {

// Why `command` (one settings line as it would be sent, without line ends) must not be sent to
// the adapter; nothing when it may.
std::optional<std::string> HarmOfSettingsLine(std::string_view command);

struct RefusedSettingsLine {
  int line = 0;         // the line's number in the file, from 1
  std::string command;  // as the file has it
  std::string reason;
};

struct RestoreCheck {
  std::vector<RefusedSettingsLine> refused;
  size_t listing_bytes = 0;  // the listing the write-back would send, trailer not included
  bool too_long = false;     // more than the write-back can hold
  bool Passed() const { return refused.empty() && !too_long; }
};

// Checks `file` as the restore would send it: its first line with the echo, quiet and verbose
// digits set as the write-back sets them, each line after it as it stands.
RestoreCheck CheckRestoreFile(const SettingsFile& file);

// The refused lines and the length, as a person reads them in a box's details.
std::string RestoreCheckDetails(const RestoreCheck& check);

}  // namespace verup
