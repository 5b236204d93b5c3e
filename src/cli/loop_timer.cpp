#include "cli/loop_timer.h"

namespace verup::cli {

LoopTimer::LoopTimer(EventLoop& loop) : loop_(loop) {
  loop_.AddTimer(this);
}

LoopTimer::~LoopTimer() {
  loop_.RemoveTimer(this);
}

void LoopTimer::SetInterval(int ms) {
  interval_ms_ = ms > 0 ? ms : 0;
  due_ = EventLoop::Clock::now() + std::chrono::milliseconds(interval_ms_);
}

void LoopTimer::Fire() {
  due_ = EventLoop::Clock::now() + std::chrono::milliseconds(interval_ms_);
  // A copy: the handler may set another handler while it runs.
  const std::function<void()> handler = handler_;
  if (handler) handler();
}

}  // namespace verup::cli
