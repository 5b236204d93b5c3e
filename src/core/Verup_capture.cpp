// Phase 4: the adapter's settings listing is read into Valbuf, completed with the trailer that
// stores and restarts, and patched so that the replayed settings keep the session's answer mode.
// Before anything on the adapter changes, the listing is kept on disk.
#include <chrono>
#include <exception>
#include <string>

#include "core/Verup.h"
#include "core/dialogue.h"
#include "core/settings_copies.h"
#include "core/status_states.h"
#include "core/system_reason.h"

namespace verup {

void TMain_Form::StartCapture() {
  View.ShowBusy(text::kBusyReadingSettings);
  Val_recvcnt = 5;
  UseValbuf();
  Tm_timeout.SetInterval(6000);
  Comm_phase = 4;
  SendString("AT&Vset\r");
}

void TMain_Form::Comm1Rx_phase4() {
  if (Recv_cnt <= Val_recvcnt) return;  // nothing new since the last tick
  if (!dialogue::ListingComplete(Received())) {
    Val_recvcnt = Recv_cnt;
    Tm_timeout.SetInterval(3000);
    return;
  }
  Val_listing.assign(Valbuf, static_cast<size_t>(Recv_cnt) - dialogue::kListingEnd.size());
  Val_recvcnt = dialogue::FinishCapture(Valbuf, Recv_cnt);
  Val_header = SettingsFileHeader{
      Ta_id, Ta_ver, Session_kind == SessionKind::kUpdate ? Bpg_ver : std::string(), View.ComText(),
      SettingsFileTime(std::chrono::system_clock::now())};
  UseBuf();
  if (Session_kind == SessionKind::kBackup) {
    Comm_Terminate();
    Backup_done_flag = true;
    return;
  }
  if (!KeepSettingsCopyBeforeErase()) return;
  View.ShowBusy(text::kBusyPreparingLoader);
  Tm_timeout.SetInterval(3000);
  if (DoubleFW_flag) {
    Comm_phase = 5;
    SendString("AT%MLR\r");
  } else {
    Comm_phase = 7;
    SendLoaderCommand();
  }
  status::GaugeInPlace(StatusDlg);
}

namespace {

// Why no copy could be kept, for the question: the folder and, where the system's error is known,
// the reason in the words of the interface.
std::string CopyFailureReason(const std::string& folder, const std::exception& e) {
  if (folder.empty()) return text::kNoCopiesFolder;
  const auto* failure = dynamic_cast<const EInOutError*>(&e);
  if (failure == nullptr || failure->Error() == 0) return e.what();
  return folder + ": " + ReasonForUser(failure->Error());
}

}  // namespace

bool TMain_Form::KeepSettingsCopyBeforeErase() {
  Val_copy_path.clear();
  if (Val_recvcnt == 0) return true;  // no settings: nothing to lose
  try {
    Val_copy_path = KeepSettingsCopy(Settings_copies_folder, Val_header, Val_listing,
                                     std::chrono::system_clock::now());
    Val_copy_outcome = CopyOutcome::kInProgress;
    View.AppendLog("settings kept in " + Val_copy_path + "\r\n");
    View.SettingsCopyKept(Val_copy_path);
    return true;
  } catch (const std::exception& e) {
    View.AppendLog(std::string("settings copy failed: ") + e.what() + "\r\n");
    // A modal question follows: the ticks meanwhile find nothing to do, and nothing times out.
    Comm_phase = 0;
    Tm_timeout.SetInterval(0);
    View.ShowBusy("");
    const bool go_on =
        View.GoOnWithoutSettingsCopy(std::string(text::kNoSettingsCopy) + "\r\n\r\n(" +
                                     CopyFailureReason(Settings_copies_folder, e) + ")");
    // The session may have ended meanwhile (the adapter vanished, say).
    if (go_on && Comm1_Open_flag) return true;
    if (Comm1_Open_flag) {
      Comm_Terminate();
      No_copy_stop_flag = true;
    }
    return false;
  }
}

}  // namespace verup
