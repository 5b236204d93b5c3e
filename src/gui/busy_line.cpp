#include "gui/busy_line.h"

#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include "gui/label.h"

namespace verup::gui {

BusyLine::BusyLine(QWidget* window, QLabel* line)
    : QObject(window), window_(window), line_(line), timer_(new QTimer(this)) {
  // Readable while the window is disabled, as it is whenever the line has something to say.
  QPalette palette = line_->palette();
  palette.setColor(QPalette::Disabled, QPalette::WindowText,
                   palette.color(QPalette::Active, QPalette::WindowText));
  line_->setPalette(palette);
  line_->hide();
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, [this] { Update(); });
}

void BusyLine::Show(const std::string& what) {
  const QString now = QString::fromStdString(what);
  if (now.isEmpty()) {
    what_.clear();
    timer_->stop();
    line_->hide();
    window_->unsetCursor();
    return;
  }
  if (now != what_) since_.start();
  what_ = now;
  window_->setCursor(Qt::BusyCursor);
  timer_->start();
  Update();
  line_->show();
}

void BusyLine::Update() {
  const qint64 seconds = since_.isValid() ? since_.elapsed() / 1000 : 0;
  const QString text = what_ + QStringLiteral("… %1 秒").arg(seconds);
  // A label of the fixed layout fits its text; one in a layout takes it as it is.
  if (auto* fitted = qobject_cast<TLabel*>(line_)) {
    fitted->SetText(text);
  } else {
    line_->setText(text);
  }
}

}  // namespace verup::gui
