// Phase 15: the captured settings go back to the adapter one CR-terminated line at a time; a line
// without an answer is sent again, up to five sends 20 s apart.
#include "core/Verup.h"
#include "core/dialogue.h"

namespace verup {

using dialogue::Contains;

void TMain_Form::ConfRestor() {
  CommRbufClear();
  Send_retrycnt = 0;
  const std::string_view text(Valbuf, static_cast<size_t>(Val_recvcnt));
  const int32_t end = dialogue::ReplayLineEnd(text, Val_sendcnt);
  Send_cmd.assign(
      text.substr(static_cast<size_t>(Val_sendcnt), static_cast<size_t>(end - Val_sendcnt + 1)));
  Val_sendcnt = end + 1;
  // The response timer runs before the write, so that a write the port refuses is retried and
  // the replay still ends in time.
  Tm_timeout.SetInterval(20000);
  SendString(Send_cmd);
}

void TMain_Form::ConfRestor_retry() {
  CommRbufClear();
  ++Send_retrycnt;
  Tm_timeout.SetInterval(20000);
  SendString(Send_cmd);
}

void TMain_Form::Comm1Rx_phase15() {
  if (!Contains(Received(), dialogue::kOk)) {
    if (!Contains(Received(), dialogue::kError)) return;
    ConfRestor_flag = false;
  }
  StatusDlg.SetGaugeProgress(dialogue::ShareGauge(Val_sendcnt, Val_recvcnt));
  if (Val_sendcnt < Val_recvcnt) {
    ConfRestor();
  } else {
    Comm_Terminate();
    StatusDlg.Hide();
    Verup_complete();
  }
}

}  // namespace verup
