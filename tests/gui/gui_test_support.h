// Helpers for the window tests: answering modal windows, finding controls, a counting port.
#pragma once

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/ports.h"

namespace verup::gui::testing {

// Bounds on waiting for a modal window: generous, so that a loaded machine with sanitizers still
// makes it, yet a window that never comes fails the test instead of hanging it until ctest's
// timeout.
inline constexpr int kModalWaitMs = 30000;
inline constexpr int kModalPollMs = 10;

// Runs `action` on the next modal window (message box, file dialog, modal dialog) as soon as it
// is up, from inside its event loop. When none comes within kModalWaitMs the test fails. A window
// the action left open is closed kModalWaitMs later, with a failure, so that its loop ends.
inline void OnNextModal(std::function<void(QWidget*)> action,
                        int tries_left = kModalWaitMs / kModalPollMs) {
  QTimer::singleShot(kModalPollMs, [action = std::move(action), tries_left]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Counts the windows acted on: a later one means the test went on, and a dialog reused
      // by it is none of this window's business.
      static int acted_on = 0;
      const int episode = ++acted_on;
      QPointer<QWidget> left_open(modal);
      action(modal);
      QTimer::singleShot(kModalWaitMs, [left_open, episode] {
        QWidget* const window = left_open.data();
        if (episode != acted_on || window == nullptr || window->isHidden()) return;
        QTest::qFail("a modal window was left open", __FILE__, __LINE__);
        if (auto* dialog = qobject_cast<QDialog*>(window)) {
          dialog->reject();
        } else {
          window->close();
        }
      });
    } else if (tries_left > 0) {
      OnNextModal(std::move(action), tries_left - 1);
    } else {
      QTest::qFail("no modal window came", __FILE__, __LINE__);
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

// The colour drawn at `point` of `widget` as it is drawn inside its window: whatever palette the
// widget holds, what counts is the colour that reaches the screen.
inline QColor DrawnColour(QWidget& widget, QPoint point) {
  QWidget* window = widget.window();
  const QImage image = window->grab().toImage();
  return image.pixelColor(widget.mapTo(window, point));
}

// How many pixels of `widget`, drawn inside its window, have exactly `colour`.
inline int DrawnPixelsOf(QWidget& widget, const QColor& colour) {
  QWidget* window = widget.window();
  const QImage image =
      window->grab(QRect(widget.mapTo(window, QPoint(0, 0)), widget.size())).toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      count += image.pixelColor(x, y) == colour ? 1 : 0;
  }
  return count;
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
