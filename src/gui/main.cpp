// Program entry: one copy per user, then the windows, the session on the machine's serial port
// and the event loop.
#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <string>

#include "gui/com_port_factory.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/single_instance_guard.h"
#include "gui/verup_program.h"

int main(int argc, char* argv[]) {
  verup::gui::SingleInstanceGuard guard;
  if (guard.AnotherInstanceRuns()) {
    QCoreApplication app(argc, argv);
    guard.AskFirstToRaise();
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
