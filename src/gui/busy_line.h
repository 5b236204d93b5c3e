// A line that says what the session is busy with and for how many seconds, with the pointer busy
// over its window, while the session works with the adapter and no dialog shows it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <string>

class QLabel;
class QTimer;
class QWidget;

namespace verup::gui {

class BusyLine : public QObject {
  Q_OBJECT

 public:
  // `line` is hidden until there is something to say; `window` gets the busy pointer.
  BusyLine(QWidget* window, QLabel* line);

  // "<what>… N 秒", counting on each second, until the next call; empty hides the line.
  void Show(const std::string& what);

 private:
  void Update();

  QWidget* window_;
  QLabel* line_;
  QString what_;
  QElapsedTimer since_;
  QTimer* timer_;
};

}  // namespace verup::gui
