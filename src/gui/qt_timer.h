// TTimer on a QTimer of the user-interface thread.
#pragma once

#include <QTimer>
#include <functional>

#include "core/ports.h"

namespace verup::gui {

class QtTimer : public TTimer {
 public:
  QtTimer();
  ~QtTimer() override;
  QtTimer(const QtTimer&) = delete;
  QtTimer& operator=(const QtTimer&) = delete;

  void SetInterval(int ms) override;
  int Interval() const override { return interval_; }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  bool Running() const { return timer_.isActive(); }
  // Milliseconds until the next tick; -1 when stopped.
  int RemainingTime() const { return timer_.remainingTime(); }

 private:
  void Tick();

  QTimer timer_;
  int interval_ = 0;
  std::function<void()> handler_;
};

}  // namespace verup::gui
