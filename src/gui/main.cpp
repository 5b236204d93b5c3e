// Program entry: one copy per user, then the windows, the session on the machine's serial port
// and the event loop. `verup --restore-settings [FILE]` opens the restore window instead, which
// updates nothing and keeps off a port in use by the port's own lock, as verup-cli does.
#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Verup.h"
#include "gui/message_box.h"

#include "gui/com_port_factory.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/restore_program.h"
#include "gui/single_instance_guard.h"
#include "gui/verup_program.h"

namespace {

constexpr const char* kRestoreOption = "--restore-settings";

int RunRestoreWindow(int argc, char* argv[]) {
  QApplication app(argc, argv);
  verup::gui::ConfigureApplication();
  // The menu entry that opens this window.
  QGuiApplication::setDesktopFileName(QStringLiteral("verup-restore"));
  verup::gui::QtUiDispatcher dispatcher;
  const auto comm1 = verup::gui::MakeComPort(dispatcher);
  verup::gui::RestoreProgram program(*comm1);
  // The file as the system named it, in Unicode also on Windows.
  const QStringList arguments = QCoreApplication::arguments();
  const std::string file = arguments.size() > 2 ? arguments[2].toStdString() : "";
  return program.Run(file);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 1 && std::strcmp(argv[1], kRestoreOption) == 0) return RunRestoreWindow(argc, argv);

  verup::gui::SingleInstanceGuard guard;
  if (guard.AnotherInstanceRuns()) {
    QApplication app(argc, argv);
    if (guard.AskFirstToRaise()) return 0;  // the running window comes forward
    // No window answered: verup-cli is updating (or the first window is not up yet). Said, not
    // left to guess why nothing happened.
    verup::gui::ConfigureApplication();
    std::fprintf(stderr, "verup: %s\n", verup::gui::kAnotherUpdateRuns);
    verup::gui::ShowMessageBox(verup::gui::kAnotherUpdateRuns, verup::text::kAppTitle,
                               verup::MsgIcon::Information, verup::MsgButtons::Ok);
    return 0;
  }

  QApplication app(argc, argv);
  verup::gui::ConfigureApplication();

  verup::gui::QtUiDispatcher dispatcher;
  const auto comm1 = verup::gui::MakeComPort(dispatcher);
  verup::gui::VerupProgram program(*comm1);
  guard.Listen([&program] { program.Main().BringToFront(); });

  const QStringList arguments = QCoreApplication::arguments();
  const std::string first_argument = arguments.size() > 1 ? arguments[1].toStdString() : "";
  return program.Run(first_argument);
}
