// The terminal program's own texts, beside those of the session (core/Verup.h). They are marked
// for translation here and translated where they are used (Tr, translation.h); "%s" stands for
// what Fill puts in.
#pragma once

#include "cli/translation.h"

namespace verup::cli::text {

// The progress dialog's cancel question.
inline constexpr const char* kCancelQuestion = N_("Cancel the update?");
inline constexpr const char* kCancelled = N_("The update was cancelled.");
// Ctrl+C from the loader's confirmation of the new program on.
inline constexpr const char* kCancelRefused =
    N_("The new program has been written: the update can no longer be cancelled.\n"
       "Wait until the adapter has restarted and its settings are written back.");
// A cancel question taken back because the update can no longer be cancelled.
inline constexpr const char* kCancelWithdrawn = N_("The cancel question was taken back.");
inline constexpr const char* kVersionCaption = N_("Versions");
inline constexpr const char* kCurrentVersion = N_("Current version");
inline constexpr const char* kNewVersion = N_("New version");
inline constexpr const char* kTransferQuestion = N_("Transfer the program?");
inline constexpr const char* kAnsweredYes = N_("yes (--yes)");
inline constexpr const char* kSettingsSaveQuestion =
    N_("File to save the settings from before the update to (empty: not saved): ");
inline constexpr const char* kSettingsSaved = N_("Settings saved: %s");
// The file, then why.
inline constexpr const char* kSettingsNotSaved = N_("Settings not saved: %s (%s)");
inline constexpr const char* kSettingsSaveHint =
    N_("Run with --save-settings FILE to have these settings saved to a file.");
// --check: the image may be loaded into this adapter.
inline constexpr const char* kImageFits = N_("This firmware file fits the adapter.");
inline constexpr const char* kSettingsCopyKept = N_("Settings from before the update kept in: %s");
// Followed by the command that writes the kept copy back.
inline constexpr const char* kRestoreHint = N_("This copy is written back to the adapter by: %s");
// Followed by the command that runs the update again, when the adapter's program is erased.
inline constexpr const char* kUpdateAgainHint = N_("The command that runs the update again: %s");
// After a failure that left the settings unwritten, on a terminal: as the window's button.
inline constexpr const char* kWriteBackQuestion = N_("Write the settings back to the adapter now?");
// --yes answers the update's questions, but not whether to go on without a copy of the settings.
inline constexpr const char* kNoCopyNotAnswered =
    N_("(--yes does not answer this question. Make room for the copy, then run again.)");
// How the image's version stands to the adapter's: the image's, then the adapter's.
inline constexpr const char* kImageNewer =
    N_("The firmware file's version %s is newer than the adapter's version %s.");
inline constexpr const char* kImageSame =
    N_("The firmware file's version %s is the adapter's own version.");
inline constexpr const char* kImageOlder =
    N_("The firmware file's version %s is older than the adapter's version %s.");
// With --yes, the same or an older version is written only when the user said so.
inline constexpr const char* kSameNeedsAllow =
    N_("With --yes, the same version is written only with --allow-reinstall.");
inline constexpr const char* kOlderNeedsAllow =
    N_("With --yes, an older version is written only with --allow-older.");
// Before the first command: the device the update goes through.
inline constexpr const char* kPortLine = N_("Port: %s");
// A port taken without --port: the device, then its description.
inline constexpr const char* kPortChosenAlone = N_("%s (%s, the only USB serial port)");
// Without --port on a machine with no USB serial port, or several: nothing is sent, the ports
// found follow.
inline constexpr const char* kNoUsbPort =
    N_("No USB serial port found: name the adapter's port with --port.");
inline constexpr const char* kSeveralUsbPorts =
    N_("%s USB serial ports found: name the adapter's port with --port.");
// --list-ports on a machine without serial ports.
inline constexpr const char* kNoPortsFound = N_("No serial ports found.");

}  // namespace verup::cli::text
