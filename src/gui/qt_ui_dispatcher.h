// Hands work from the serial port's watcher thread to the Qt event loop.
#pragma once

#include <QObject>
#include <functional>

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
  QObject context_;
};

}  // namespace verup::gui
