// The two ends of an update on their own: a backup identifies the adapter and captures its
// settings, changing nothing; a restore identifies the adapter and writes a settings file back
// with the replay's rules (phase 15), the E, Q and V patch and the store and restart commands
// included.
#include <cstring>

#include "core/Verup.h"
#include "core/dialogue.h"
#include "core/restore_check.h"
#include "core/status_states.h"

namespace verup {

void TMain_Form::StartBackup() {
  Session_kind = SessionKind::kBackup;
  Settings_at_risk_flag = false;
  Val_copy_path.clear();
  Val_listing.clear();
  OpenAndGreet();
}

bool TMain_Form::StartRestore(const SettingsFile& file, const std::string& path) {
  // The whole file is judged before the port is opened: nothing of a refused file is sent.
  const RestoreCheck check = CheckRestoreFile(file);
  if (!check.Passed()) {
    const std::string details = RestoreCheckDetails(check);
    View.MessageBoxWithDetails(
        check.refused.empty() ? text::kSettingsFileTooLong : text::kSettingsFileHarmful,
        text::kCaptionError, MsgIcon::Error, details, "settings file refused: " + path);
    return false;
  }
  Session_kind = SessionKind::kRestore;
  Val_listing = ListingOfCommands(file.commands);
  Restore_model = file.model;
  if (Val_copy_path != path) Val_copy_outcome.reset();
  Val_copy_path = path;
  // Until every line is written back and stored, the settings are not on the adapter: a failure
  // offers them as after an update.
  Settings_at_risk_flag = true;
  if (!OpenAndGreet()) return false;
  // Writing settings back is not cancelled half-way, as in the update's replay.
  Cancel_lock_flag = true;
  StatusDlg.SetCancelLocked(true);
  return true;
}

void TMain_Form::BeginRestoreReplay() {
  if (!Restore_model.empty() && Restore_model != Ta_id) {
    Comm_Terminate();
    View.MessageBox(text::kSettingsOtherModel, text::kCaptionError, MsgIcon::Error, MsgButtons::Ok);
    return;
  }
  // The text the capture would have made of this listing: the same lines, trailer and patch. Its
  // length was checked with the file; the buffer is never written past, whatever the caller.
  const std::string complete = Val_listing + std::string(dialogue::kListingEnd);
  if (complete.size() > static_cast<size_t>(kValbufCapacity)) {
    EndWithFailure(text::kSettingsFileTooLong);
    return;
  }
  std::memcpy(Valbuf, complete.data(), complete.size());
  Val_recvcnt = dialogue::FinishCapture(Valbuf, static_cast<int32_t>(complete.size()));
  Val_sendcnt = 0;
  Msg_timeout = text::kRestoreOnlyFailed;
  Msg_timeout2 = text::kRestoreOnlyFailed;
  ConfRestor_flag = true;
  Comm_phase = 15;
  KeepAwake(true);
  status::RestoreState(StatusDlg);
  CommRbufClear();
  ConfRestor();
}

}  // namespace verup
