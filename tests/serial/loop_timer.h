// A TTimer on the test's user-interface thread, in real time: the test's loop calls Tick, which
// runs the handler when the interval has passed.
#pragma once

#include <chrono>
#include <functional>

#include "core/ports.h"

namespace verup::serial::testing {

class LoopTimer : public verup::TTimer {
 public:
  using Clock = std::chrono::steady_clock;

  void SetInterval(int ms) override {
    interval_ = ms;
    due_ = Clock::now() + std::chrono::milliseconds(ms);
  }
  int Interval() const override { return interval_; }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  void Tick() {
    if (interval_ <= 0 || Clock::now() < due_) return;
    due_ = Clock::now() + std::chrono::milliseconds(interval_);
    if (handler_) handler_();
  }

 private:
  int interval_ = 0;
  Clock::time_point due_;
  std::function<void()> handler_;
};

}  // namespace verup::serial::testing
