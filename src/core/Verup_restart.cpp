// Phases 13 and 14: the adapter restarts with the new program, must report the image's version,
// and the saved settings are written back or, when none were captured, the update completes.
#include "core/Verup.h"
#include "core/box_facts.h"
#include "core/dialogue.h"
#include "core/status_states.h"

namespace verup {

void TMain_Form::EnterRestartAfterLoad() {
  // The new program is in: from here the update runs to its end.
  Cancel_lock_flag = true;
  Load_done_flag = true;
  StatusDlg.SetCancelLocked(true);
  StatusDlg.WithdrawQuestion();
  Timer2.SetInterval(0);
  Comm1CloseKeepingClaim();
  CommRbufClear();
  status::RestartState(StatusDlg);
  Comm_phase = 13;
  Timer2.SetInterval(kLoadWaitFirstTickMs);
  Setuploop_cnt = 10;
  Setupwait_cnt = 0;
}

void TMain_Form::Comm1Rx_phase13() {
  RestartWaitTick(RestartWait{kLoadWaitReopens, &TMain_Form::VersionAfterRestart});
}

void TMain_Form::VersionAfterRestart() {
  status::RestartOver(StatusDlg);
  Val_sendcnt = 0;
  Comm_phase = 14;
  Timer2.SetInterval(100);
  CommRbufClear();
  Tm_timeout.SetInterval(3000);
  SendString("AT\\I\r");
}

void TMain_Form::Comm1Rx_phase14() {
  // The answer is complete only with its final "OK": a part of it left on the line would be
  // taken for the answer to the first settings line.
  if (Recv_cnt < 25 || !dialogue::Contains(Received(), dialogue::kOk)) return;
  Comm_phase = 0;
  Tm_timeout.SetInterval(0);
  Ta_ver_after = dialogue::VersionInAnswer(Received());
  if (Ta_ver_after != Bpg_ver) {
    EndWithFailure(text::kWrongVersion, VersionAfterUpdateFacts(Ta_ver_after, Bpg_ver));
    return;
  }
  Val_sendcnt = 0;
  Comm_phase = 15;
  ConfRestor_flag = true;
  if (Val_recvcnt < 3) {  // nothing was captured: nothing to write back
    Comm_Terminate();
    StatusDlg.Hide();
    Verup_complete();
    return;
  }
  status::SettingsState(StatusDlg);
  Msg_timeout = text::kRestoreFailed;
  Msg_timeout2 = text::kRestoreFailed;
  CommRbufClear();
  Tm_timeout.SetInterval(20000);
  ConfRestor();
}

void TMain_Form::Verup_complete() {
  if (Session_kind == SessionKind::kRestore) {
    // A restore ends with its own outcome; the program goes on unless it was to end.
    if (ConfRestor_flag) {
      SettleCopy(CopyOutcome::kRestoredLater);
      View.MessageBoxWithDetails(text::kRestoreDone, text::kCaptionDone, MsgIcon::Information,
                                 RestoreFacts(Val_copy_path, Ta_id, Ta_ver), "");
    } else {
      ShowFailure(text::kRestoreOnlyFailed);
    }
    return;
  }
  View.UpdateCompleted();
  if (ConfRestor_flag) {
    SettleCopy(CopyOutcome::kStored);
    View.MessageBoxWithDetails(text::kComplete, text::kCaptionDone, MsgIcon::Information,
                               CompletionFacts(Ta_ver, Ta_ver_after, Val_copy_path), "");
  } else {
    ShowFailure(Msg_timeout2);
  }
  EndProgram();
}

}  // namespace verup
