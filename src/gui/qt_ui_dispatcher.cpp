#include "gui/qt_ui_dispatcher.h"

#include <QMetaObject>

namespace verup::gui {

void QtUiDispatcher::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
}

}  // namespace verup::gui
