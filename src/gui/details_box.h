// A message box with details that a person can read whole: the details are text to select and
// copy, the box opens them as large as every line needs (as far as the screen allows), and it can
// be enlarged like any window.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "core/ports.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QHBoxLayout;

namespace verup::gui {

enum class DetailsFace {
  kText,      // the box's own face
  kCommands,  // fixed-width, a backslash drawn as a backslash: settings to be typed again
};

class DetailsBox : public QDialog {
  Q_OBJECT

 public:
  // The texts separate their lines with CR LF or LF; they are never markup.
  DetailsBox(const std::string& text, const std::string& caption, MsgIcon icon);
  ~DetailsBox() override;

  // A second text under the first, as a message box has it.
  void SetInformativeText(const std::string& text);
  // What 詳細を表示... opens; no details button while empty.
  void SetDetails(const std::string& details, DetailsFace face);
  // A button that ends the box.
  QPushButton* AddButton(const QString& text, const QString& name);
  // A button that runs `action` and leaves the box up.
  QPushButton* AddActionButton(const QString& text, const QString& name,
                               std::function<void()> action);
  // Enter presses it, whichever other control has the focus.
  void SetDefaultButton(QPushButton* button);
  // Esc and the title bar's close button press it; with none they do nothing.
  void SetEscapeButton(QPushButton* button);

  // Shows the box modally; the button that ended it.
  QPushButton* Run();

  void SetDetailsShown(bool shown);
  bool DetailsShown() const;

  QString text() const;
  QString informativeText() const;
  QString detailedText() const;
  MsgIcon Icon() const { return icon_; }
  QPushButton* clickedButton() const { return clicked_; }
  QPushButton* DefaultButton() const { return default_; }
  QPushButton* DetailsButton() const { return details_button_; }

 protected:
  void reject() override;  // Esc and the close button
  void showEvent(QShowEvent* event) override;

 private:
  void End(QPushButton* button);
  // As large as the texts and the open details need, within the screen, and wholly on it.
  void FitToContents();

  MsgIcon icon_;
  QLabel* icon_label_ = nullptr;
  QLabel* text_label_ = nullptr;
  QLabel* informative_label_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
  QHBoxLayout* buttons_ = nullptr;
  QPushButton* details_button_ = nullptr;
  QPushButton* default_ = nullptr;
  QPushButton* escape_ = nullptr;
  QPushButton* clicked_ = nullptr;
  std::vector<QPushButton*> ending_;
};

}  // namespace verup::gui
