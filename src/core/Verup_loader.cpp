// Phases 5 to 9: the adapter is taken into its loader, through a restart when it has a second
// firmware area, the loader's questions are answered and the erase is followed. Also the restart
// wait, which the restart after the load uses with its own parameters.
#include <exception>

#include "core/Verup.h"
#include "core/dialogue.h"
#include "core/status_states.h"

namespace verup {

using dialogue::Contains;
using dialogue::kOk;

void TMain_Form::SendLoaderCommand() {
  SendString(dialogue::LoaderCommand(Ta_ver));
}

void TMain_Form::Comm1Rx_phase5() {
  if (Recv_cnt < 6) return;
  if (Contains(Received(), kOk)) {
    Tm_timeout.SetInterval(0);
    Timer2.SetInterval(0);
    status::RestartState(StatusDlg);
    Comm_phase = 6;
    Comm1CloseKeepingClaim();
    UseBuf();
    Tm_timeout.SetInterval(35000);
    Timer2.SetInterval(kLoaderWaitFirstTickMs);
    Setuploop_cnt = 10;
    Setupwait_cnt = 0;
  } else if (Contains(Received(), dialogue::kError)) {
    Comm_phase = 7;
    UseBuf();
    Tm_timeout.SetInterval(3000);
    SendLoaderCommand();
    status::GaugeInPlace(StatusDlg);
  }
}

void TMain_Form::Comm1Rx_phase6() {
  RestartWaitTick(RestartWait{kLoaderWaitReopens, &TMain_Form::LoaderAfterRestart});
}

void TMain_Form::LoaderAfterRestart() {
  status::RestartOver(StatusDlg);
  Comm_phase = 7;
  SetRbuf(Buf, kBufCapacity);
  Timer2.SetInterval(100);
  CommRbufClear();
  Tm_timeout.SetInterval(3000);
  SendLoaderCommand();
}

void TMain_Form::RestartWaitTick(const RestartWait& wait) {
  if (Recv_cnt >= 6 && Contains(Received(), kOk)) {
    (this->*wait.adapter_back)();
    return;
  }
  // Six or more bytes without "OK" count as no answer as well: the next reopen discards them,
  // so the wait always ends.
  if (Setupwait_cnt >= wait.give_up_after) {
    GiveUpRestart();
    return;
  }
  if (Setuploop_cnt < 9) {
    ++Setuploop_cnt;
    return;
  }
  Timer2.SetInterval(0);
  Comm1CloseKeepingClaim();
  Comm1Open();
  if (Comm1_Open_flag) {
    Port_taken_note.clear();  // whoever held the port has let it go
    try {
      Comm1.ClearBuffer(true, true);
      SendString("ATE0Q0V1\r");
    } catch (const std::exception&) {
      // A port that opened but cannot be written to costs this attempt, like a failed open;
      // the wait goes on and gives up in time.
      Comm1CloseKeepingClaim();
    }
  } else if (Comm1_Not_ours_flag) {
    NoteReopenRefused();
  }
  Setuploop_cnt = 0;
  Timer2.SetInterval(500);
  ++Setupwait_cnt;
}

int TMain_Form::RestartWaitGiveUpMs() const {
  // The first probe comes after the wait's first tick, then one every ten ticks of 500 ms; the
  // wait gives up at the tick after its last probe's ten.
  const auto give_up = [](int first_tick_ms, int probes) {
    return first_tick_ms + (probes - 1) * 10 * 500 + 500;
  };
  if (Comm_phase == 6) return give_up(kLoaderWaitFirstTickMs, kLoaderWaitReopens);
  if (Comm_phase == 13) return give_up(kLoadWaitFirstTickMs, kLoadWaitReopens);
  return -1;
}

void TMain_Form::NoteReopenRefused() {
  View.AppendLog("# reopen refused: " + Comm1_Open_error + "\n");
  if (!Comm1_Holder.empty()) {
    Port_taken_note = text::kPortTakenBy + Comm1_Holder;
  } else if (Comm1_Open_refusal.error == 0) {
    // Not ours without a holder or an error: the name leads to another device now.
    Port_taken_note = text::kPortOtherDevice + Comm1_Open_error;
  }
}

void TMain_Form::GiveUpRestart() {
  Comm_Terminate();
  StatusDlg.Hide();
  ShowFailure(text::kNoRestart);
  EndProgram();
}

void TMain_Form::Comm1Rx_phase7() {
  if (Recv_cnt < 15 || !Contains(Received(), "Version up? Y/N")) return;
  Comm_phase = 8;
  CommRbufClear();
  Tm_timeout.SetInterval(3000);
  SendString("Y");
}

void TMain_Form::Comm1Rx_phase8() {
  if (Recv_cnt < 11) return;
  // The erase that follows counts the loader's bytes: none of the question may be left to come.
  if (!dialogue::ModelConfirmationWhole(Received(), Ta_id)) return;
  Comm_phase = 9;
  CommRbufClear();
  Tm_timeout.SetInterval(15000);
  // The erase begins: the captured settings exist only here until they are written back.
  Settings_at_risk_flag = Val_recvcnt > 0;
  Erase_begun_flag = true;
  KeepAwake(true);
  SendString("Y");
  status::EraseState(StatusDlg);
  Msg_timeout = text::kUpdateFailed;
  Msg_timeout2 = text::kUpdateFailed;
  StatusDlg.Show();
  Erase_cnt = 0;
  Erase_seen_cnt = 0;
}

void TMain_Form::Comm1Rx_phase9() {
  if (Recv_cnt < 1) return;
  if (Contains(Received(), "*")) {
    // Every byte up to a mark counts, not only the marks, also those that came at an earlier
    // tick: the count must not depend on how the loader's bytes were cut.
    Erase_cnt += Recv_cnt;
    StatusDlg.SetGaugeProgress(Erase_cnt * 28);
    if (Erase_cnt >= 3) {
      Comm_phase = 10;
      StatusDlg.SetGaugeProgress(100);
      // What came after the last mark is the loader's next text, its transfer prompt perhaps,
      // which a slow line may deliver with the marks: it stays for phase 10.
      CommRbufDrop(static_cast<int32_t>(Received().rfind('*')) + 1);
      Erase_seen_cnt = 0;
      Tm_timeout.SetInterval(15000);
      return;
    }
  } else if (Recv_cnt == Erase_seen_cnt) {
    return;  // nothing new: the loader's silence runs on against the timer
  } else if (Recv_cnt < Rbuf_maxlen) {
    // Bytes without a mark are kept for the count of the next mark; they show the loader is
    // alive. A buffer full of them is let go, so that a mark can still come in.
    Erase_seen_cnt = Recv_cnt;
    Tm_timeout.SetInterval(15000);
    return;
  }
  CommRbufClear();
  Erase_seen_cnt = 0;
  Tm_timeout.SetInterval(15000);
}

}  // namespace verup
