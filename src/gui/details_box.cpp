/*
 * Builds a dialog from a grid: an icon beside two texts, a row of buttons, and a read-only details
 * editor that starts hidden. The caller adds texts, details and buttons, chooses the default and
 * escape buttons, then calls Run, which blocks until a button from AddButton is pressed. That
 * button is kept in clicked_ and returned. FitToContents recomputes size and position before the
 * box opens, when it is shown and when the details open or close, relying on the size hint of
 * DetailsText.
 */
#include "gui/details_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <algorithm>
#include <cmath>

#include "gui/fonts.h"
#include "gui/message_box.h"

namespace verup::gui {
namespace {

const QString kShowDetails = QStringLiteral("詳細を表示...");
const QString kHideDetails = QStringLiteral("詳細を隠す...");

// The details want room for every line whole; they make do with a few lines when the person
// makes the box smaller.
class DetailsText : public QPlainTextEdit {
 public:
  explicit DetailsText(QWidget* parent) : QPlainTextEdit(parent) {}

  QSize sizeHint() const override {
    // The lines as the editor lays them out, not as a font's metrics guess them.
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    qreal widest = 0;
    qreal height = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      // Blocks are laid out lazily; one not laid out yet would have no usable width to measure.
      if (layout != nullptr) layout->ensureBlockLayout(block);
      widest = std::max(widest, block.layout()->maximumWidth());
      height += layout != nullptr ? layout->blockBoundingRect(block).height()
                                  : QFontMetricsF(font()).lineSpacing();
    }
    // For example, a widest line of 340, heights adding up to 32, a frame of 1, a document margin
    // of 4, a cursor of 1 and a bar of 16 give 340 + 10 + 1 + 16 = 367 by 32 + 10 + 16 = 58.
    const qreal margins = 2 * (frameWidth() + document()->documentMargin());
    // Room for the scroll bars as well: shown while the box was smaller, each keeps the other
    // in place unless the text fits beside both.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return {static_cast<int>(std::ceil(widest + margins)) + cursorWidth() + bar,
            static_cast<int>(std::ceil(height + margins)) + bar};
  }

  QSize minimumSizeHint() const override {
    const QFontMetrics metrics(font());
    // About 30 characters by 4 lines: with 7-pixel characters and 16-pixel lines, 210 by 64.
    return {metrics.averageCharWidth() * 30, metrics.lineSpacing() * 4};
  }
};

QString Lines(const std::string& text) {
  return MessageText(text);
}

}  // namespace

DetailsBox::DetailsBox(const std::string& text, const std::string& caption, MsgIcon icon)
    : QDialog(nullptr), icon_(icon) {
  setObjectName(QStringLiteral("DetailsBox"));
  setWindowTitle(QString::fromStdString(caption));
  // The box has no parent window to block, so it blocks the whole application.
  setWindowModality(Qt::ApplicationModal);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setSizeGripEnabled(true);

  auto* grid = new QGridLayout(this);
  icon_label_ = new QLabel(this);
  icon_label_->setObjectName(QStringLiteral("Icon"));
  const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon_label_->setPixmap(style()
                             ->standardIcon(icon == MsgIcon::Error
                                                ? QStyle::SP_MessageBoxCritical
                                                : QStyle::SP_MessageBoxInformation,
                                            nullptr, this)
                             .pixmap(icon_size, icon_size));
  grid->addWidget(icon_label_, 0, 0, 2, 1, Qt::AlignTop);

  // The texts keep their own line breaks and can be selected, a path to be copied for one.
  const auto make_text = [this](const QString& name) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    // Otherwise the label would guess the format, and a message containing tags could be shown as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  text_label_ = make_text(QStringLiteral("Text"));
  text_label_->setText(Lines(text));
  grid->addWidget(text_label_, 0, 1);
  informative_label_ = make_text(QStringLiteral("InformativeText"));
  informative_label_->hide();
  grid->addWidget(informative_label_, 1, 1);

  buttons_ = new QHBoxLayout;
  // Pushes the buttons to the right. The stretch counts as an item of the row, which matters for
  // the insert positions below.
  buttons_->addStretch(1);
  grid->addLayout(buttons_, 2, 0, 1, 2);

  details_ = new DetailsText(this);
  details_->setObjectName(QStringLiteral("Details"));
  details_->setReadOnly(true);
  details_->setLineWrapMode(QPlainTextEdit::NoWrap);
  details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  details_->hide();
  grid->addWidget(details_, 3, 0, 1, 2);
  // Extra height goes to the details and extra width to the text column, so enlarging the box
  // enlarges what is read.
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(1, 1);
}

DetailsBox::~DetailsBox() = default;

void DetailsBox::SetInformativeText(const std::string& text) {
  informative_label_->setText(Lines(text));
  // A hidden label takes no room in the grid.
  informative_label_->setVisible(!text.empty());
}

void DetailsBox::SetDetails(const std::string& details, DetailsFace face) {
  details_->setPlainText(Lines(details));
  if (face == DetailsFace::kCommands) {
    QFont fixed = details_->font();
    fixed.setFamilies(TerminalStandIns());
    fixed.setStyleHint(QFont::Monospace);
    fixed.setFixedPitch(true);
    details_->setFont(fixed);
  }
  // Created once, at the first text that is not empty, so repeated calls add neither a second
  // button nor a second connection.
  if (details_button_ == nullptr && !details.empty()) {
    details_button_ = new QPushButton(kShowDetails, this);
    details_button_->setObjectName(QStringLiteral("Bt_details"));
    details_button_->setAutoDefault(false);
    buttons_->addWidget(details_button_);
    connect(details_button_, &QPushButton::clicked, this,
            [this] { SetDetailsShown(!DetailsShown()); });
  }
}

QPushButton* DetailsBox::AddButton(const QString& text, const QString& name) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(name);
  // In a dialog, an auto-default button that gets the focus takes over Enter. Turning this off
  // leaves Enter to the button set by SetDefaultButton.
  button->setAutoDefault(false);
  // Before the details button, which stays at the end of the row.
  buttons_->insertWidget(buttons_->count() - (details_button_ != nullptr ? 1 : 0), button);
  ending_.push_back(button);
  connect(button, &QPushButton::clicked, this, [this, button] { End(button); });
  return button;
}

// The action is kept by the connection for as long as the button exists, so whatever it refers to
// must live that long. It must not be empty, since calling an empty function throws.
QPushButton* DetailsBox::AddActionButton(const QString& text, const QString& name,
                                         std::function<void()> action) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(name);
  button->setAutoDefault(false);
  // Same place as in AddButton: with the stretch, one button and the details button the count is
  // 3, so the new one goes in at 2.
  buttons_->insertWidget(buttons_->count() - (details_button_ != nullptr ? 1 : 0), button);
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  return button;
}

void DetailsBox::SetDefaultButton(QPushButton* button) {
  // The old default gives up its role first; passing null leaves the box without one.
  if (default_ != nullptr) default_->setDefault(false);
  default_ = button;
  if (default_ != nullptr) {
    default_->setDefault(true);
    default_->setFocus(Qt::OtherFocusReason);
  }
}

void DetailsBox::SetEscapeButton(QPushButton* button) {
  escape_ = button;
}

QPushButton* DetailsBox::Run() {
  // Cleared so that a second run cannot return the button of the first. The returned button
  // belongs to the box and is valid only while the box lives.
  clicked_ = nullptr;
  FitToContents();
  exec();
  return clicked_;
}

void DetailsBox::SetDetailsShown(bool shown) {
  // Without a details button the person could not close the details again, so they stay as they
  // are.
  if (details_button_ == nullptr) return;
  details_->setVisible(shown);
  details_button_->setText(shown ? kHideDetails : kShowDetails);
  FitToContents();
}

bool DetailsBox::DetailsShown() const {
  // isVisible() would be false until the box itself is on the screen; isHidden() reports the
  // details' own state, also before Run.
  return !details_->isHidden();
}

QString DetailsBox::text() const {
  return text_label_->text();
}

QString DetailsBox::informativeText() const {
  return informative_label_->text();
}

QString DetailsBox::detailedText() const {
  return details_->toPlainText();
}

void DetailsBox::reject() {
  // The base class is not called, so Esc alone cannot end the dialog. Clicking the button takes
  // the same path as the mouse, and a disabled button does nothing.
  if (escape_ != nullptr) escape_->click();
}

void DetailsBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window's frame is known once shown: the whole box on the screen.
  FitToContents();
}

void DetailsBox::End(QPushButton* button) {
  // Set before done(), which ends the exec() in Run. The result code is the same for each button;
  // only clicked_ tells them apart.
  clicked_ = button;
  done(QDialog::Accepted);
}

void DetailsBox::FitToContents() {
  // The style's fonts and the latest shown or hidden widgets must be taken in before the size
  // hints are read.
  ensurePolished();
  layout()->activate();
  QScreen* shown_on = screen();
  if (shown_on == nullptr) return;
  const QRect room = shown_on->availableGeometry();
  // The frame drawn around the box by the window system, where it is known already.
  const QSize frame = frameGeometry().size() - geometry().size();
  QSize wanted = sizeHint().expandedTo(minimumSizeHint());
  // Open details keep what the person enlarged; closed ones give back the room they took.
  if (DetailsShown() && isVisible()) wanted = wanted.expandedTo(size());
  // The frame counts against the screen too: a room of 1920 by 1040 with a frame of 2 by 32 allows
  // at most 1918 by 1008.
  resize(wanted.boundedTo(room.size() - frame));
  // Before the box is shown only its size is set; its place is left to the window system.
  if (!isVisible()) return;
  QRect outer = frameGeometry();
  // Right and bottom come first, left and top last, so that if the box cannot fit, its top left
  // corner stays on the screen. A right edge at 2000 with the room ending at 1919 moves the box 81
  // pixels left.
  outer.moveRight(std::min(outer.right(), room.right()));
  outer.moveBottom(std::min(outer.bottom(), room.bottom()));
  outer.moveLeft(std::max(outer.left(), room.left()));
  outer.moveTop(std::max(outer.top(), room.top()));
  move(outer.topLeft());
}

}  // namespace verup::gui
