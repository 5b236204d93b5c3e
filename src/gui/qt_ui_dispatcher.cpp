#include "gui/qt_ui_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace verup::gui {

void QtUiDispatcher::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // Events still posted to the context when it is destroyed are dropped with it.
  QCoreApplication::postEvent(&context_, new QEvent(QEvent::User));
}

void QtUiDispatcher::Context::customEvent(QEvent*) {
  std::function<void()> work;
  {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.queue_.empty()) return;
    work = std::move(owner_.queue_.front());
    owner_.queue_.pop_front();
  }
  work();
}

}  // namespace verup::gui
