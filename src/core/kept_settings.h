// The adapter's settings when an update cannot put them all back: which lines the adapter
// refused or never answered, and the listing as it was captured, for the user to keep; and the
// settings file, in which any copy of a listing is kept and from which it can be put back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verup {

// Where a listing came from, written as comment lines at the top of its settings file.
struct SettingsFileHeader {
  std::string model;            // the adapter's model identifier
  std::string adapter_version;  // the adapter's version when the listing was taken
  std::string image_version;    // the image about to be loaded; empty when none
  std::string port;
  std::string time;  // local time, "YYYY-MM-DD HH:MM:SS"
};

struct KeptSettings {
  std::vector<std::string> refused;     // settings lines answered "ERROR", as sent
  std::vector<std::string> unanswered;  // settings lines never answered, as sent
  std::string listing;                  // the listing as the adapter sent it, CR LF line ends
  SettingsFileHeader header = {};
  std::string copy_path = {};  // the copy kept on disk before the erase; empty when none was
  // What is known of why the update failed (who took the port); empty when nothing. The members
  // after the listing have initializers of their own, so that the three before them may be given
  // alone.
  std::string note = {};
  // The adapter can take its settings now. False while it sits in its loader with its program
  // erased: the update must run again before the settings can go back.
  bool restorable = true;
};

// The commands of a listing, one per line, without line ends; empty lines are left out.
std::vector<std::string> ListingCommands(std::string_view listing);

// A settings line as sent, without its LF and CR, for a person to read.
std::string CommandOfLine(std::string_view line);

// The details a failure box shows: the kept copy, the note, the refused and the unanswered lines,
// then the listing.
std::string KeptSettingsDetails(const KeptSettings& kept);

// What a failure box says of the settings under its message, lines separated by CR LF: where the
// copy is kept, how many lines the adapter refused or left unanswered, the note, and whether the
// settings can go back to the adapter now.
std::string KeptSettingsSummary(const KeptSettings& kept);

// `text` without the spaces and tabs at its ends, as a settings file's lines are read.
std::string_view Trimmed(std::string_view text);

// The settings file: comment lines ("# ...") naming the model, the versions, the port and the time
// (left out when the header is empty), then one command per line, LF line ends.
std::string SettingsFileText(std::string_view listing, const SettingsFileHeader& header = {});

// A settings file read back: its commands, blank and comment lines left out, and the model its
// comments name (empty when none).
struct SettingsFile {
  std::string model;
  std::vector<std::string> commands;
  // The line of the file each command stood on, from 1 (a CR, an LF or CR LF ends a line);
  // empty for commands that came from no file.
  std::vector<int> line_numbers = {};
};
SettingsFile ParseSettingsFile(std::string_view text);

// The listing the adapter would send for `commands`: each followed by CR LF.
std::string ListingOfCommands(const std::vector<std::string>& commands);

// Reads the settings file at `path` (UTF-8). Throws ESettingsFileRefused (settings_file_refusal.h)
// when it cannot be read, is not text, or holds no command.
SettingsFile ReadSettingsFile(const std::string& path);

// Writes `file_text` (SettingsFileText) to `path`, readable by the owner alone. The file is
// written beside its final name, flushed to the disk and renamed over it, so a failed save leaves
// any earlier file as it was. Throws EInOutError on failure.
void SaveSettingsFile(const std::string& path, std::string_view file_text);

// Throws EInOutError with the reason when SaveSettingsFile could not write `path` now: a missing
// or unwritable folder, or a folder where the file should be. Leaves nothing behind.
void CheckSettingsFileWritable(const std::string& path);

}  // namespace verup
