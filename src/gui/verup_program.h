// The program's objects and how they are wired: the three windows, the two timers and the
// session (TMain_Form) on a given serial port.
#pragma once

#include <string>

#include "core/Verup.h"
#include "gui/main_window.h"
#include "gui/qt_timer.h"
#include "gui/status.h"
#include "gui/ver_check.h"

namespace verup::gui {

// Settings of the application object: run once, right after it is made.
void ConfigureApplication();

class VerupProgram {
 public:
  // `comm1` must outlive the program. Needs a QApplication.
  explicit VerupProgram(TComPort& comm1);
  ~VerupProgram();
  VerupProgram(const VerupProgram&) = delete;
  VerupProgram& operator=(const VerupProgram&) = delete;

  // Start-up: asks the start-up question (FormCreate with the first command-line argument) and
  // shows the main window, centred, unless the answer asked the program to end. False then.
  bool Start(const std::string& first_argument);
  // Start, then the event loop until the program is asked to end; the exit code (0).
  int Run(const std::string& first_argument);

  MainWindow& Main() { return main_form_; }
  TVerCheckDlg& VerCheckDlg() { return ver_check_dlg_; }
  TStatusDlg& StatusDlg() { return status_dlg_; }
  TMain_Form& Form() { return form_; }

 private:
  void ConnectHandlers();

  // Made in this order, as the program's windows are; the session last, on top of them.
  MainWindow main_form_;
  TVerCheckDlg ver_check_dlg_;
  TStatusDlg status_dlg_;
  QtTimer timer2_;
  QtTimer tm_timeout_;
  TMain_Form form_;
};

}  // namespace verup::gui
