// The adapter's settings when an update cannot put them all back: which lines the adapter
// refused or never answered, and the listing as it was captured, for the user to keep.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verup {

struct KeptSettings {
  std::vector<std::string> refused;     // settings lines answered "ERROR", as sent
  std::vector<std::string> unanswered;  // settings lines never answered, as sent
  std::string listing;                  // the listing as the adapter sent it, CR LF line ends
  // What is known of why the update failed (who took the port); empty when nothing. It has an
  // initializer of its own, so that the three members before it may be given alone.
  std::string note = {};
};

// The commands of a listing, one per line, without line ends; empty lines are left out.
std::vector<std::string> ListingCommands(std::string_view listing);

// A settings line as sent, without its LF and CR, for a person to read.
std::string CommandOfLine(std::string_view line);

// The details a failure box shows: the note, the refused and the unanswered lines, then the
// listing.
std::string KeptSettingsDetails(const KeptSettings& kept);

// The file a user saves the listing to: one command per line, LF line ends.
std::string SettingsFileText(std::string_view listing);

// Writes the listing to `path` as SettingsFileText, readable by the owner alone. The file is
// written beside its final name and renamed over it, so a failed save leaves any earlier file as
// it was. Throws EInOutError on failure.
void SaveSettingsFile(const std::string& path, std::string_view listing);

}  // namespace verup
