// Hands work from the serial port's watcher thread to the Qt event loop.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "serial/ui_dispatcher.h"

namespace verup::gui {

class QtUiDispatcher : public serial::UiDispatcher {
 public:
  // Must be made on the user-interface thread: work runs on the thread it was made on.
  QtUiDispatcher() = default;
  QtUiDispatcher(const QtUiDispatcher&) = delete;
  QtUiDispatcher& operator=(const QtUiDispatcher&) = delete;

  // Queued behind the events already waiting, also when called on the user-interface thread.
  // Work still queued when the dispatcher is destroyed is dropped.
  void Post(std::function<void()> work) override;

 private:
  // Runs one piece of queued work for each wake-up Qt delivers.
  class Context : public QObject {
   public:
    explicit Context(QtUiDispatcher& owner) : owner_(owner) {}

   protected:
    void customEvent(QEvent* wake) override;

   private:
    QtUiDispatcher& owner_;
  };

  // The work travels here, under a lock of the standard library that ThreadSanitizer follows;
  // Qt's event queue carries only a bare wake-up for each piece, which keeps the order.
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  Context context_{*this};
};

}  // namespace verup::gui
