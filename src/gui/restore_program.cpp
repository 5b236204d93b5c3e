/*
 * Joins the window and its dialogs to form_, which carries out the restore. The constructors wire
 * the restore button and the status dialog's terminate request to form_.HandleEvent; Start then
 * prepares and shows the window, and Run adds the event loop. A click reaches RestoreChosenFile,
 * which reads the chosen file and hands its contents to form_.
 */
#include "gui/restore_program.h"

#include <QApplication>
#include <QPushButton>

#include "core/kept_settings.h"
#include "core/settings_file_refusal.h"
#include "gui/window_placement.h"

namespace verup::gui {

RestoreProgram::RestoreProgram(TComPort& comm1)
    : RestoreProgram(comm1, std::make_unique<QtTimers>()) {}

// The class must declare own_timers_ before form_: members are initialised in declaration order,
// and form_ is built from the timers inside it.
RestoreProgram::RestoreProgram(TComPort& comm1, std::unique_ptr<QtTimers> timers)
    : own_timers_(std::move(timers)),
      form_(comm1, own_timers_->timer2, own_timers_->tm_timeout, window_, status_dlg_,
            ver_check_dlg_) {
  ConnectHandlers();
}

// Works on the caller's timers; own_timers_ is not filled.
RestoreProgram::RestoreProgram(TComPort& comm1, TTimer& timer2, TTimer& tm_timeout)
    : form_(comm1, timer2, tm_timeout, window_, status_dlg_, ver_check_dlg_) {
  ConnectHandlers();
}

void RestoreProgram::ConnectHandlers() {
  // With window_ as the connection's context, the handler is disconnected when the window is
  // destroyed.
  QObject::connect(window_.RestoreButton(), &QPushButton::clicked, &window_,
                   [this] { form_.HandleEvent([this] { RestoreChosenFile(); }); });
  // A restore cannot be cancelled half-way; the dialog's question is answered all the same.
  status_dlg_.SetOnTerminate([this] { form_.HandleEvent([this] { form_.CancelUpdate(); }); });
  status_dlg_.SetWaitLimit([this] { return form_.RestartWaitGiveUpMs(); });
}

RestoreProgram::~RestoreProgram() = default;

void RestoreProgram::Start(const std::string& settings_path) {
  window_.SelectRememberedPort();
  window_.SetCopiesFolder(form_.Settings_copies_folder);
  // An empty path leaves the window's choice of file untouched.
  if (!settings_path.empty()) window_.ChooseSettingsFile(settings_path);
  CentreOnPrimaryScreen(window_);
  window_.show();
  // Centred again because the size of the window with its frame may be settled only once it is
  // shown.
  CentreOnPrimaryScreen(window_);
}

int RestoreProgram::Run(const std::string& settings_path) {
  Start(settings_path);
  return QApplication::exec();
}

void RestoreProgram::RestoreChosenFile() {
  // A click does nothing unless Comm_phase is 0, nor when no file is chosen.
  if (form_.Comm_phase != 0) return;
  const std::string path = window_.SettingsPath();
  if (path.empty()) return;
  SettingsFile file;
  try {
    // Read before form_ starts anything, so a refused file ends in the message box with no restore
    // begun. Other exceptions pass on to the caller.
    file = ReadSettingsFile(path);
  } catch (const ESettingsFileRefused& refusal) {
    window_.MessageBox(SettingsFileRefusalMessage(path, refusal), text::kCaptionError,
                       MsgIcon::Error, MsgButtons::Ok);
    return;
  }
  form_.StartRestore(file, path);
}

}  // namespace verup::gui
