// What the fault tests share: the program wired to the real port, a person who answers every
// modal window, event loops that end by a deadline, and the process's CPU time.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/com_port_factory.h"
#include "gui/details_box.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/verup_program.h"
#include "support/tool_process.h"

namespace verup::e2e {

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Starts the simulator's output reading; points COM1 at its pseudo-terminal. Empty on failure.
inline std::string PointCom1At(verup::testing::ToolProcess& sim) {
  const std::string port = sim.FirstLine();
  if (!port.empty()) ::setenv("VERUP_COM1", port.c_str(), 1);
  return port;
}

// Runs the event loop until something calls QCoreApplication::exit or `limit` passes; the exit
// code, or -1 when the limit ended it.
inline int RunLoop(std::chrono::milliseconds limit) {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  watchdog.start(static_cast<int>(limit.count()));
  return QCoreApplication::exec();
}

// Runs the event loop until `done` holds (looked at every `every`) or `limit` passes; whether it
// held.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                     std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  if (done()) return true;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (done()) QCoreApplication::exit(1);
  });
  look.start(static_cast<int>(every.count()));
  return RunLoop(limit) == 1;
}

// User and system CPU time this process has used so far, from /proc/self/stat; -1 when unreadable.
inline double CpuSeconds() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(line.substr(name_end + 2));
  std::string field;
  long ticks[2] = {0, 0};
  // Fields 3 to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks[i - 14] = std::stol(field);
  }
  return static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Answers every modal window as a person would: OK to message boxes (recording each), はい in
// the version dialog. Polls, since the windows come whenever the adapter says so.
class Person : public QObject {
 public:
  struct Box {
    QString title;
    QString text;
    bool keeps_settings = false;  // the failure box that offers to save the captured settings
  };

  Person() {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start();
  }

  std::vector<Box> boxes;
  // Runs while a box is up, before OK is pressed.
  std::function<void(const Box&)> on_box;
  // Runs while the version dialog is up, before はい is pressed.
  std::function<void()> on_confirm;
  // The event loop ends with code 7 once a box with this caption has been answered.
  QString end_on_title;

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    // A plain message box, or one with details (the failure box with the settings among them).
    auto* box = qobject_cast<QMessageBox*>(modal);
    auto* details_box = qobject_cast<gui::DetailsBox*>(modal);
    if (box != nullptr || details_box != nullptr) {
      Box seen{modal->windowTitle(), box != nullptr ? box->text() : details_box->text(),
               modal->findChild<QPushButton*>(QStringLiteral("Bt_save")) != nullptr};
      boxes.push_back(seen);
      if (on_box) on_box(seen);
      if (box != nullptr) {
        box->button(QMessageBox::Ok)->click();
      } else {
        details_box->findChild<QPushButton*>(QStringLiteral("Bt_ok"))->click();
      }
      if (!end_on_title.isEmpty() && seen.title == end_on_title) {
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
      }
    } else if (modal->objectName() == QLatin1String("VerCheckDlg")) {
      if (on_confirm) on_confirm();
      modal->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    }
  }
  QTimer timer_;
};

// The program on the machine's serial port (COM1, as VERUP_COM1 names it).
struct ProgramOnPort {
  explicit ProgramOnPort(const std::string& image) : port(gui::MakeComPort(dispatcher)) {
    started = program.Start(image);
  }
  // Presses 実行 once the event loop runs.
  void PressJikkou() {
    auto* jikkou = program.Main().findChild<QPushButton*>(QStringLiteral("Bt_jikkou"));
    if (jikkou) QTimer::singleShot(0, jikkou, &QPushButton::click);
  }
  // What the hidden diagnostic log holds: every command sent and every answer received.
  QString Log() {
    return program.Main().findChild<QPlainTextEdit*>(QStringLiteral("Memo2"))->toPlainText();
  }

  gui::QtUiDispatcher dispatcher;
  std::unique_ptr<TComPort> port;
  gui::VerupProgram program{*port};
  bool started = false;
};

}  // namespace verup::e2e
