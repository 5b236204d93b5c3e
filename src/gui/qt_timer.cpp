#include "gui/qt_timer.h"

namespace verup::gui {

QtTimer::QtTimer() {
  // The session's waits are counted in timer periods; a coarse timer could end them early.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

QtTimer::~QtTimer() = default;

void QtTimer::SetInterval(int ms) {
  if (ms <= 0) {
    interval_ = 0;
    timer_.stop();
    return;
  }
  interval_ = ms;
  timer_.start(ms);  // restarts the count, also when the interval is unchanged
}

void QtTimer::Tick() {
  // A copy: the handler may replace itself (or the session may clear it) while it runs.
  const std::function<void()> handler = handler_;
  if (handler) handler();
}

}  // namespace verup::gui
