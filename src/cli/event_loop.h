// The terminal program's event loop: timers, work handed over by the serial port's watcher
// thread, and handles of the system that become ready (on Linux the terminal's and the signals'
// descriptors), all run on the thread that runs the loop. On Windows the console's input and
// control events come from threads of their own, as posted work. A modal question runs the loop
// again inside a handler, as the window program's nested event loop does, so that timers and port
// events go on while the user answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "serial/ui_dispatcher.h"

namespace verup::cli {

class LoopTimer;

class EventLoop : public serial::UiDispatcher {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::system_error when the loop's wake-up cannot be made.
  EventLoop();
  ~EventLoop() override;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Queued behind the work already waiting; callable from any thread. Work still queued when the
  // loop is destroyed is dropped.
  void Post(std::function<void()> work) override;

  // Runs `on_ready` whenever `handle` is ready, until Unwatch(handle): a descriptor that can be
  // read on Linux, a waitable handle that is signalled on Windows.
  void Watch(std::intptr_t handle, std::function<void()> on_ready);
  void Unwatch(std::intptr_t handle);

  // Runs after every event, in the outermost loop and in nested ones: where views draw.
  void SetAfterEvent(std::function<void()> after_event) { after_event_ = std::move(after_event); }

  // Runs events until `done` is true; it is looked at before waiting and after every event.
  void RunUntil(const std::function<bool()>& done);

 private:
  friend class LoopTimer;
  void AddTimer(LoopTimer* timer);
  void RemoveTimer(LoopTimer* timer);

  // Runs one due timer, if any; true when it did.
  bool RunDueTimer();
  // Milliseconds to wait for the next event: 0 while work is queued (it may have been queued
  // behind the work that started a nested run), else until the next timer is due, -1 when none
  // runs.
  int WaitMs();
  // Runs one queued work, if any; true when it did.
  bool RunPosted();
  void AfterEvent();

  // Signalled when work was posted: an eventfd on Linux, an auto-reset event on Windows; made and
  // closed by the system's source.
  std::intptr_t wake_ = -1;
  std::map<std::intptr_t, std::function<void()>> watched_;
  // Runs the handler of `handle` if it is still watched (an earlier handler may have stopped it).
  void RunWatched(std::intptr_t handle);
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;  // under mutex_
  std::vector<LoopTimer*> timers_;
  std::function<void()> after_event_;
};

}  // namespace verup::cli
