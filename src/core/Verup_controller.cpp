// The session's frame: 実行 reads the image header and starts the session; the poll tick runs the
// current phase's handler; the response timer ends a session whose adapter stopped answering;
// Comm_Terminate is the one way a session ends.
#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>

#include "core/Verup.h"
#include "core/ansi.h"
#include "core/box_facts.h"
#include "core/image.h"
#include "core/port_refusal_text.h"

namespace verup {

void TMain_Form::Bt_jikkouClick() {
  StartWithImage(SessionKind::kUpdate);
}

void TMain_Form::StartCheck() {
  StartWithImage(SessionKind::kCheck);
}

void TMain_Form::StartWithImage(SessionKind kind) {
  const std::string typed = View.FilenameText();
  if (typed != FileNamePart(Bpg_filename)) Bpg_filename = typed;
  if (typed.empty()) {
    View.MessageBox(text::kNoFileName, text::kCaptionSelect, MsgIcon::Error, MsgButtons::Ok);
    return;
  }
  if (!ImageFileExists(Bpg_filename)) {
    View.MessageBox(text::kFileNotFound, text::kCaptionSelect, MsgIcon::Error, MsgButtons::Ok);
    return;
  }
  // A file that cannot be read as an image raises EInOutError: the standard error box shows it.
  const ImageHeader header = ReadImageHeader(Bpg_filename);
  Bpg_ver = header.ver;
  Bpg_id = header.id;
  std::copy(std::begin(header.sadr), std::end(header.sadr), Bpg_sadr);
  std::copy(std::begin(header.filesize), std::end(header.filesize), Bpg_filesize);
  Bpg_size = header.body_size;
  Send_cnt = header.body_size;
  Bpg_stamp = header.stamp;
  StartSession(kind);
}

void TMain_Form::StartSession(SessionKind kind) {
  VerCheckDlg.SetUpver(AnsiToUtf8(Bpg_ver));
  Session_kind = kind;
  Settings_at_risk_flag = false;
  Val_copy_path.clear();
  OpenAndGreet();
}

bool TMain_Form::OpenAndGreet() {
  Comm1Open();
  if (!Comm1_Open_flag) {
    Comm_Terminate();
    // The program that holds the port is said with the message; how to free it in the details.
    std::string message = text::kPortUnusable;
    const std::string holder = PortHolderLine(Comm1_Open_refusal);
    if (!holder.empty()) message += "\r\n" + holder;
    View.MessageBoxWithDetails(message, text::kCaptionError, MsgIcon::Error,
                               PortRefusalDetails(Comm1_Open_refusal), Comm1_Open_error);
    return false;
  }
  View.SetFormEnabled(false);
  Erase_begun_flag = false;
  Load_done_flag = false;
  Ta_ver_after.clear();
  No_copy_stop_flag = false;
  Backup_done_flag = false;
  Check_fits_flag = false;
  Port_taken_note.clear();
  Replay_refused.clear();
  Replay_unanswered.clear();
  Comm_phase = 1;
  Identify_fallback_cnt = 0;
  UseBuf();
  Tm_timeout.SetInterval(5000);
  Msg_timeout = text::kNoAnswer;
  Msg_timeout2 = text::kBadAnswer;
  SendString("ATE0Q0V1\\Q3\r");
  Timer2.SetInterval(100);
  View.ShowBusy(text::kBusyAsking);
  return true;
}

void TMain_Form::Timer2Timer() {
  // clang-format off
  switch (Comm_phase) {
    case 1: Comm1Rx_phase1(); break;
    case 2: Comm1Rx_phase2(); break;
    case 3: Comm1Rx_phase3(); break;
    case 4: Comm1Rx_phase4(); break;
    case 5: Comm1Rx_phase5(); break;
    case 6: Comm1Rx_phase6(); break;
    case 7: Comm1Rx_phase7(); break;
    case 8: Comm1Rx_phase8(); break;
    case 9: Comm1Rx_phase9(); break;
    case 10: Comm1Rx_phase10(); break;
    case 11: Comm1Rx_phase11(); break;
    case 12: Comm1Rx_phase12(); break;
    case 13: Comm1Rx_phase13(); break;
    case 14: Comm1Rx_phase14(); break;
    case 15: Comm1Rx_phase15(); break;
    default: break;  // no session
  }
  // clang-format on
}

void TMain_Form::Tm_timeoutTimer() {
  if (Comm_phase == 15) {
    // An answered line whose resends got no answers of their own: those are not coming.
    if (JudgeReplayAnswers() > 0) {
      NextReplayLine();
      return;
    }
    if (Send_retrycnt < 4) {
      ConfRestor_retry();
      return;
    }
    Replay_unanswered.push_back(CommandOfLine(Send_cmd));
  }
  const bool something_received = Recv_cnt > 0;
  // The line as it was when it gave up: which port, device and speed, and what came. The settings
  // box has details of its own.
  const std::string facts = Settings_at_risk_flag
                                ? std::string()
                                : LineFacts(View.ComText(), View.PortDevice(),
                                            View.BpsIndex() == 0 ? 38400 : 115200, Recv_cnt);
  StatusDlg.Hide();
  Comm_Terminate();
  ShowFailure(something_received ? Msg_timeout2 : Msg_timeout, facts);
}

void TMain_Form::Comm_Terminate() {
  Tm_timeout.SetInterval(0);
  Timer2.SetInterval(0);
  Comm1Close();
  if (Comm1_Claim_flag) {
    // Closed in a restart wait and still claimed: the claim ends with the session.
    Comm1_Claim_flag = false;
    try {
      Comm1.Close();
    } catch (const std::exception&) {
    }
  }
  CloseImage();
  KeepAwake(false);
  View.ShowBusy("");
  // An update that ends before the erase leaves the adapter its settings: its copy is settled.
  if (Session_kind == SessionKind::kUpdate && !Erase_begun_flag && Comm_phase != 0) {
    SettleCopy(CopyOutcome::kNotErased);
  }
  View.SetFormEnabled(true);
  Comm_phase = 0;
  // A cancel question still up belongs to this session, not to the next one.
  Cancel_lock_flag = false;
  StatusDlg.WithdrawQuestion();
  StatusDlg.SetCancelLocked(false);
}

void TMain_Form::KeepAwake(bool on) {
  if (Keep_awake_flag == on) return;
  Keep_awake_flag = on;
  View.SetKeepAwake(on);
}

void TMain_Form::CancelUpdate() {
  if (Cancel_lock_flag) return;
  // Cancelled after the erase began, the adapter has lost its program and its settings: the
  // user is told, and offered the settings, as after any failure from here on.
  const bool settings_lost = Settings_at_risk_flag && Comm_phase != 0;
  Comm_Terminate();
  if (settings_lost) {
    StatusDlg.Hide();
    ShowFailure(text::kUpdateFailed);
  }
}

void TMain_Form::EndWithFailure(const std::string& message, const std::string& facts) {
  Comm_Terminate();
  StatusDlg.Hide();
  ShowFailure(message, facts);
}

KeptSettings TMain_Form::KeptNow(const std::string& facts) const {
  KeptSettings kept;
  kept.refused = Replay_refused;
  kept.unanswered = Replay_unanswered;
  kept.listing = Val_listing;
  kept.header = Val_header;
  kept.copy_path = Val_copy_path;
  kept.note = Port_taken_note;
  if (!facts.empty()) kept.note += (kept.note.empty() ? "" : "\r\n") + facts;
  kept.restorable = !(Erase_begun_flag && !Load_done_flag);
  return kept;
}

void TMain_Form::SettleCopy(CopyOutcome outcome) {
  if (Val_copy_path.empty() || Val_copy_outcome == outcome) return;
  if (!IsSettingsCopy(Settings_copies_folder, Val_copy_path)) return;
  try {
    MarkSettingsCopy(Val_copy_path, outcome, std::chrono::system_clock::now());
    Val_copy_outcome = outcome;
  } catch (const std::exception& e) {
    View.AppendLog(std::string("settings copy not marked: ") + e.what() + "\r\n");
  }
}

void TMain_Form::ShowFailure(const std::string& message, const std::string& facts) {
  if (!Settings_at_risk_flag) {
    if (!Port_taken_note.empty() || !facts.empty()) {
      // Who took the port is said with the message; the facts are the details.
      const std::string text =
          Port_taken_note.empty() ? message : message + "\r\n\r\n" + Port_taken_note;
      View.MessageBoxWithDetails(text, text::kCaptionError, MsgIcon::Error, facts,
                                 Port_taken_note.empty() ? std::string() : Comm1_Open_error);
    } else {
      View.MessageBox(message, text::kCaptionError, MsgIcon::Error, MsgButtons::Ok);
    }
    return;
  }
  SettleCopy(CopyOutcome::kNotWrittenBack);
  for (;;) {
    const KeptSettings kept = KeptNow(facts);
    if (View.MessageBoxWithSettings(message, text::kCaptionError, MsgIcon::Error, kept) !=
            SettingsBoxAnswer::kRestore ||
        !kept.restorable) {
      return;
    }
    // The listing of this update, to the adapter on the same port; its model was checked. A
    // restore that cannot start (the port will not open) has said why: the settings come back.
    if (StartRestore(SettingsFile{Ta_id, ListingCommands(Val_listing)}, Val_copy_path)) return;
  }
}

}  // namespace verup
