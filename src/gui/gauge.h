// A horizontal progress bar from 0 to 100 that shows its percentage as text.
#pragma once

#include <QString>
#include <QWidget>

namespace verup::gui {

class TGauge : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinValue = 0;
  static constexpr int kMaxValue = 100;

  explicit TGauge(QWidget* parent = nullptr);

  // Any value is kept within 0..100.
  void SetProgress(int value);
  int Progress() const { return progress_; }
  // What the bar shows, e.g. "42%".
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int progress_ = 0;
};

}  // namespace verup::gui
