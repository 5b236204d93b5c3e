// The test's user-interface thread: posted work waits in a queue until the test runs it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "serial/ui_dispatcher.h"

namespace verup::serial::testing {

class QueueDispatcher : public UiDispatcher {
 public:
  using Millis = std::chrono::milliseconds;

  void Post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    posted_.notify_all();
  }

  size_t Pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  // Runs queued work on the calling thread until `done` holds; false when `limit` passed first.
  bool RunUntil(const std::function<bool()>& done, Millis limit = Millis(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      RunOne(Millis(5));
    }
    return true;
  }

  // Runs queued work for a while, so that stray events would have come before a test checks.
  void RunFor(Millis period) {
    const auto deadline = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < deadline)
      RunOne(Millis(5));
  }

  // Waits, without running anything, until work is queued; false when `limit` passed first.
  bool WaitForPosted(Millis limit = Millis(10000)) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, limit, [this] { return !queue_.empty(); });
  }

  // Numbers the queued work items as they run: events with the same number came in one batch.
  int RunningItem() const { return running_item_; }

 private:
  void RunOne(Millis wait) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_for(lock, wait, [this] { return !queue_.empty(); })) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    ++running_item_;
    work();
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  int running_item_ = 0;
};

}  // namespace verup::serial::testing
