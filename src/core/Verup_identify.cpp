// Phases 1 to 3: the adapter answers, names its model and version, the image is checked against
// it, and the user confirms the version change.
#include "core/Verup.h"
#include "core/ansi.h"
#include "core/box_facts.h"
#include "core/dialogue.h"

namespace verup {

using dialogue::Contains;
using dialogue::kOk;

void TMain_Form::StartIdentify() {
  Session_kind = SessionKind::kIdentify;
  Settings_at_risk_flag = false;
  Val_copy_path.clear();
  Ta_id.clear();
  Ta_ver.clear();
  OpenAndGreet();
}

void TMain_Form::Comm1Rx_phase1() {
  if (Recv_cnt < 6 || !Contains(Received(), kOk)) return;
  Comm_phase = 2;
  CommRbufClear();
  Tm_timeout.SetInterval(3000);
  SendString("ATI3\\I1\r");
}

void TMain_Form::Comm1Rx_phase2() {
  if (!Contains(Received(), kOk)) return;
  // A bare CR LF "OK" CR LF carries no identification: ask the other way, a bounded number of
  // times so that an adapter that only ever says "OK" cannot hold the session forever.
  if (Recv_cnt == 6 && Identify_fallback_cnt < kIdentifyFallbackLimit) {
    ++Identify_fallback_cnt;
    CommRbufClear();
    Tm_timeout.SetInterval(3000);
    SendString("AT\\I1\r");
    return;
  }
  DoubleFW_flag = Contains(Received(), "Firm area : 1");
  const auto id = dialogue::FindModelId(Received());
  if (!id) {
    Comm_Terminate();
    // A backup or a restore has no image of its own: an earlier update's is not named.
    const bool with_image =
        Session_kind == SessionKind::kUpdate || Session_kind == SessionKind::kCheck;
    View.MessageBoxWithDetails(text::kWrongProduct, text::kCaptionError, MsgIcon::Error,
                               with_image ? ModelFacts("", "", Bpg_id, Bpg_ver, Bpg_filename)
                                          : ModelFacts("", "", "", "", ""),
                               "");
    return;
  }
  Ta_id = *id;
  Comm_phase = 3;
  CommRbufClear();
  Tm_timeout.SetInterval(3000);
  SendString("AT\\I\r");
}

void TMain_Form::Comm1Rx_phase3() {
  // What follows is sent at once (the listing's command, or a restore's first line) unless a
  // person answers in between: the answer's "OK" must not be left on the line to be taken for
  // the start of the next answer.
  if (Recv_cnt <= 24 || !dialogue::AnswerWhole(Received())) return;
  Comm_phase = 0;  // a modal dialog follows: poll ticks meanwhile find nothing to do
  Ta_ver = dialogue::VersionInAnswer(Received());
  VerCheckDlg.SetVer(AnsiToUtf8(Ta_ver));
  Tm_timeout.SetInterval(0);
  if (Session_kind == SessionKind::kBackup) {
    StartCapture();
    return;
  }
  if (Session_kind == SessionKind::kRestore) {
    BeginRestoreReplay();
    return;
  }
  if (Session_kind == SessionKind::kIdentify) {
    Comm_Terminate();
    return;
  }
  if (!dialogue::ImageFits(Ta_id, Ta_ver, Bpg_id, Bpg_ver)) {
    Comm_Terminate();
    View.MessageBoxWithDetails(text::kWrongProduct, text::kCaptionError, MsgIcon::Error,
                               ModelFacts(Ta_id, Ta_ver, Bpg_id, Bpg_ver, Bpg_filename), "");
    return;
  }
  if (Session_kind == SessionKind::kCheck) {
    Comm_Terminate();
    Check_fits_flag = true;
    return;
  }
  View.ShowBusy("");
  if (VerCheckDlg.ShowModal() == 1) {
    StartCapture();
  } else {
    Comm_Terminate();
  }
}

}  // namespace verup
