// `verup --restore-settings [FILE]`: the restore window and its session on a given serial port,
// with the progress dialog in its settings state while the settings are written back.
#pragma once

#include <memory>
#include <string>

#include "core/Verup.h"
#include "gui/qt_timer.h"
#include "gui/restore_window.h"
#include "gui/status.h"
#include "gui/ver_check.h"

namespace verup::gui {

class RestoreProgram {
 public:
  // `comm1` must outlive the program; the session runs on Qt's timers. Needs a QApplication.
  explicit RestoreProgram(TComPort& comm1);
  // The session on timers of the caller's (a virtual clock); they must outlive the program.
  RestoreProgram(TComPort& comm1, TTimer& timer2, TTimer& tm_timeout);
  ~RestoreProgram();
  RestoreProgram(const RestoreProgram&) = delete;
  RestoreProgram& operator=(const RestoreProgram&) = delete;

  // Shows the window with the copies kept in the session's folder, `settings_path` (UTF-8)
  // chosen when not empty.
  void Start(const std::string& settings_path);
  // Start, then the event loop until the window is closed; the exit code (0).
  int Run(const std::string& settings_path);

  // 書き戻す: the chosen file is read and checked, then written back; a file that cannot be
  // read is said in a box and nothing is sent.
  void RestoreChosenFile();

  RestoreWindow& Window() { return window_; }
  TStatusDlg& StatusDlg() { return status_dlg_; }
  TMain_Form& Form() { return form_; }

 private:
  struct QtTimers {
    QtTimer timer2;
    QtTimer tm_timeout;
  };
  RestoreProgram(TComPort& comm1, std::unique_ptr<QtTimers> timers);
  void ConnectHandlers();

  RestoreWindow window_;
  TVerCheckDlg ver_check_dlg_;  // the session's; a restore asks no version question
  TStatusDlg status_dlg_;
  std::unique_ptr<QtTimers> own_timers_;
  TMain_Form form_;
};

}  // namespace verup::gui
