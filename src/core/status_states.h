// The named states the session puts the progress dialog in. Each sets only what its state
// changes; everything else keeps its value.
#pragma once

#include <chrono>
#include <string>

#include "core/ports.h"

namespace verup::status {

// Said where the cancel question stood when "LOADCOMP" took it back.
inline constexpr const char* kQuestionWithdrawn =
    "新しいプログラムの書き込みが完了したため、中止できなくなりました。";

// The line under a restart wait: how long it has waited, and at most how much longer, in whole
// seconds (the longest wait rounded up).
std::string WaitLine(std::chrono::milliseconds waited, std::chrono::milliseconds give_up);

// The settings were captured (or the loader answered "ERROR"): the gauge takes its place.
void GaugeInPlace(TStatusView& dlg);
// The adapter restarts: the dialog is shown with the wait line instead of the gauge, no cancel.
void RestartState(TStatusView& dlg);
// The adapter answered after its restart.
void RestartOver(TStatusView& dlg);
// The loader erases the old program: cancel possible. Does not show the dialog.
void EraseState(TStatusView& dlg);
// The image body goes to the loader.
void TransferState(TStatusView& dlg);
// The saved settings are written back.
void SettingsState(TStatusView& dlg);
// A settings file is written back on its own: the dialog is shown in the settings state with its
// gauge, and cannot be cancelled.
void RestoreState(TStatusView& dlg);

}  // namespace verup::status
