// A label at a fixed position. An auto-sizing label grows to the right and down when its text
// needs more room than its laid-out size; a fixed-size label keeps its size and condenses a text
// too wide for it, so that no text is ever cut off.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>

namespace verup::gui {

enum class LabelSizing { AutoSize, Fixed };

class TLabel : public QLabel {
  Q_OBJECT

 public:
  TLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry,
         Qt::Alignment alignment, LabelSizing sizing);

  // Sets the text and fits the label to it.
  void SetText(const QString& text);
  LabelSizing Sizing() const { return sizing_; }
  // The size the label was laid out with.
  QSize LaidOutSize() const { return laid_out_size_; }
  // Width and height the text takes in the label's font.
  QSize TextSize() const;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Fit();

  LabelSizing sizing_;
  QSize laid_out_size_;
};

}  // namespace verup::gui
