// Helpers for the window tests: answering modal windows, finding controls, a counting port.
#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/ports.h"

namespace verup::gui::testing {

// Runs `action` on the next modal window (message box, file dialog, modal dialog) as soon as it
// is up, from inside its event loop. Gives up after about five seconds; the test's own checks
// then fail.
inline void OnNextModal(std::function<void(QWidget*)> action, int tries_left = 500) {
  QTimer::singleShot(10, [action = std::move(action), tries_left]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      action(modal);
    } else if (tries_left > 0) {
      OnNextModal(std::move(action), tries_left - 1);
    }
  });
}

// Terminate outside the event loop leaves Qt's quit request standing, which would end every
// later modal loop of the test at once. A short run of the application's loop clears it.
inline void ClearQuitRequest() {
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

template <class T>
T* Find(const QObject& root, const char* name) {
  return root.findChild<T*>(QString::fromLatin1(name));
}

// A serial port that counts what the session does with it and lets a test raise its events.
class CountingPort : public TComPort {
 public:
  void SetPort(const std::string& name) override { port_name = name; }
  void SetBaudRate(int bps) override { baud_rate = bps; }
  void Open() override {
    ++open_count;
    open = true;
  }
  void Close() override {
    if (open) ++close_count;
    open = false;
  }
  bool Connected() const override { return open; }
  int Write(const char*, int count) override { return count; }
  int Read(char*, int) override {
    if (read_error) throw EComPort(read_error_text);
    return 0;
  }
  void ClearBuffer(bool, bool) override {}
  unsigned StateFlags() override { return 0; }
  void SetEvents(TComPortEvents e) override { events = std::move(e); }

  std::string port_name;
  int baud_rate = 0;
  bool open = false;
  int open_count = 0;
  int close_count = 0;
  bool read_error = false;
  std::string read_error_text = "read refused";
  TComPortEvents events;
};

}  // namespace verup::gui::testing
