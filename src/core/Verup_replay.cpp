// Phase 15: the captured settings go back to the adapter one CR-terminated line at a time; a line
// without an answer is sent again, up to five sends 20 s apart.
#include "core/Verup.h"
#include "core/dialogue.h"

namespace verup {

void TMain_Form::ConfRestor() {
  CommRbufClear();
  Send_retrycnt = 0;
  Line_refused_flag = false;
  const std::string_view text(Valbuf, static_cast<size_t>(Val_recvcnt));
  int32_t end = dialogue::ReplayLineEnd(text, Val_sendcnt);
  // An empty listing line would never be answered and would hold up the store command: skipped.
  // The text always ends with the trailer's commands, so a line to send remains.
  while (end + 1 < Val_recvcnt &&
         dialogue::BlankReplayLine(text.substr(static_cast<size_t>(Val_sendcnt),
                                               static_cast<size_t>(end - Val_sendcnt + 1)))) {
    Val_sendcnt = end + 1;
    end = dialogue::ReplayLineEnd(text, Val_sendcnt);
  }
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

int TMain_Form::JudgeReplayAnswers() {
  const dialogue::ResultCount answers = dialogue::CountResults(Received());
  // A refusal counts whatever else the buffer holds: an "OK" beside it must not hide it.
  if (answers.error > 0 && !Line_refused_flag) {
    Line_refused_flag = true;
    ConfRestor_flag = false;
    Replay_refused.push_back(CommandOfLine(Send_cmd));
  }
  return answers.Total();
}

void TMain_Form::Comm1Rx_phase15() {
  const int answers = JudgeReplayAnswers();
  if (answers == 0) return;
  // A line sent more than once may still get an answer for each send; those must not be taken
  // for the next line's. The response timer ends the wait for answers that do not come.
  if (answers < Send_retrycnt + 1) return;
  NextReplayLine();
}

void TMain_Form::NextReplayLine() {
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
