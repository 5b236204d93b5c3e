// Start-up, file selection and the guard that turns an escaped error into the standard error box.
#include <exception>

#include "core/Verup.h"
#include "core/image.h"
#include "core/settings_copies.h"

namespace verup {

TMain_Form::TMain_Form(TComPort& comm1, TTimer& timer2, TTimer& tm_timeout, TMainView& main_view,
                       TStatusView& status_dlg, TVerCheckView& ver_check_dlg)
    : Comm1(comm1),
      Timer2(timer2),
      Tm_timeout(tm_timeout),
      View(main_view),
      StatusDlg(status_dlg),
      VerCheckDlg(ver_check_dlg) {
  Comm1.SetEvents(TComPortEvents{
      [this](int count) { HandleEvent([this, count] { Comm1RxChar(count); }); },
      [this] {
        HandleEvent([this] {
          Block_cnt = 0;  // what was written has gone out
          Comm1TxEmpty();
        });
      },
      [this](bool on) { HandleEvent([this, on] { Comm1CTSChange(on); }); },
      [this](const std::string& what) { HandleEvent([this, what] { Comm1Lost(what); }); },
  });
  Timer2.SetOnTimer([this] { HandleEvent([this] { Timer2Timer(); }); });
  Tm_timeout.SetOnTimer([this] { HandleEvent([this] { Tm_timeoutTimer(); }); });
  Tm_timeout.SetInterval(0);
  Timer2.SetInterval(1000);
  Settings_copies_folder = SettingsCopiesFolder();
}

TMain_Form::~TMain_Form() {
  Comm1.SetEvents({});
  Timer2.SetOnTimer({});
  Tm_timeout.SetOnTimer({});
  try {
    Comm1.Close();
  } catch (...) {
    // The program is ending; a port that will not close cleanly changes nothing now.
  }
}

void TMain_Form::HandleEvent(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    View.ShowApplicationError(e.what());
  }
  // Whichever way a restore the user chose ended, an end of the program put off for it follows.
  EndProgramAfterRestore();
}

void TMain_Form::FormCreate(const std::string& first_argument) {
  if (View.MessageBox(text::kStartupQuestion, text::kCaptionStartup, MsgIcon::Information,
                      MsgButtons::OkCancel) != MsgAnswer::Ok) {
    View.Terminate();  // the rest of start-up still runs; the event loop ends at once
  }
  SetRbuf(Buf, kBufCapacity);
  Comm_phase = 0;
  Val_recvcnt = 0;
  View.SelectCom(0);
  View.SelectBps(1);
  Bpg_filename.clear();
  if (!first_argument.empty()) {
    Bpg_filename = first_argument;
    View.SetFilenameText(FileNamePart(Bpg_filename));
  }
  Comm1_Open_flag = false;
  Comm1_CTS_flag = false;
}

void TMain_Form::Bt_refClick() {
  if (auto chosen = View.ChooseFile(text::kFileFilter)) {
    Bpg_filename = *chosen;
    View.SetFilenameText(FileNamePart(Bpg_filename));
  }
}

void TMain_Form::Bt_endClick() {
  View.Terminate();
}

void TMain_Form::EndProgram() {
  if (Session_kind == SessionKind::kRestore && Comm_phase != 0) {
    Terminate_after_restore_flag = true;
    return;
  }
  View.Terminate();
}

void TMain_Form::EndProgramAfterRestore() {
  if (!Terminate_after_restore_flag || Comm_phase != 0) return;
  Terminate_after_restore_flag = false;
  View.Terminate();
}

}  // namespace verup
