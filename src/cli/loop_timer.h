// A session timer (TTimer) on the terminal program's event loop.
#pragma once

#include <functional>

#include "cli/event_loop.h"
#include "core/ports.h"

namespace verup::cli {

class LoopTimer : public verup::TTimer {
 public:
  explicit LoopTimer(EventLoop& loop);
  ~LoopTimer() override;
  LoopTimer(const LoopTimer&) = delete;
  LoopTimer& operator=(const LoopTimer&) = delete;

  void SetInterval(int ms) override;
  int Interval() const override { return interval_ms_; }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  bool Running() const { return interval_ms_ > 0; }
  EventLoop::Clock::time_point Due() const { return due_; }
  // The tick: the next one is due an interval from now (ticks missed while busy are not made
  // up, as with a toolkit timer), then the handler runs.
  void Fire();

 private:
  EventLoop& loop_;
  int interval_ms_ = 0;
  EventLoop::Clock::time_point due_{};
  std::function<void()> handler_;
};

}  // namespace verup::cli
