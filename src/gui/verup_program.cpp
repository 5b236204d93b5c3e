#include "gui/verup_program.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include "gui/fonts.h"
#include "gui/window_placement.h"

namespace verup::gui {

void ConfigureApplication() {
  // The application title is not made the display name: Qt would append that to the caption of
  // every window, and the captions must stay exactly as they are. The title is used where the
  // program names itself (the standard error box).
  QApplication::setApplicationName(QStringLiteral("verup"));
  // The installed desktop entry and icon: the window system matches the windows to the menu
  // entry by this name, and draws the theme's icon for them.
  QGuiApplication::setDesktopFileName(QStringLiteral("verup"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("verup")));
  // Hiding the last window does not end the program; only 終了 and the session do.
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's own windows (message boxes, the file dialogs) in the desktop font of a Japanese system,
  // as the program's windows are: Japanese texts are then drawn in one face, not in a Latin face
  // with a second font loaded for the Japanese glyphs.
  InstallFontSubstitutions();
  QFont ui_font = QApplication::font();
  ui_font.setFamily(kUiGothic);
  QApplication::setFont(ui_font);
  // Qt's own texts (message box buttons, the file dialog) in the language of the interface.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

VerupProgram::VerupProgram(TComPort& comm1)
    : form_(comm1, timer2_, tm_timeout_, main_form_, status_dlg_, ver_check_dlg_) {
  ConnectHandlers();
}

VerupProgram::~VerupProgram() = default;

void VerupProgram::ConnectHandlers() {
  // Every entry from the toolkit goes through HandleEvent, so that an escaped error reaches the
  // standard error box.
  const auto handle = [this](void (TMain_Form::*handler)()) {
    return [this, handler] { form_.HandleEvent([this, handler] { (form_.*handler)(); }); };
  };
  QObject::connect(main_form_.RefButton(), &QPushButton::clicked, &main_form_,
                   handle(&TMain_Form::Bt_refClick));
  QObject::connect(main_form_.JikkouButton(), &QPushButton::clicked, &main_form_,
                   handle(&TMain_Form::Bt_jikkouClick));
  QObject::connect(main_form_.EndButton(), &QPushButton::clicked, &main_form_,
                   handle(&TMain_Form::Bt_endClick));
  status_dlg_.SetOnTerminate(handle(&TMain_Form::CancelUpdate));
  status_dlg_.SetWaitLimit([this] { return form_.RestartWaitGiveUpMs(); });
}

bool VerupProgram::Start(const std::string& first_argument) {
  form_.HandleEvent([this, &first_argument] { form_.FormCreate(first_argument); });
  if (main_form_.TerminateRequested()) return false;
  // FormCreate selected COM1; the port of the last completed update comes first when present.
  main_form_.SelectRememberedPort();
  CentreOnPrimaryScreen(main_form_);
  main_form_.show();
  // Once shown, the window's frame may be known: centre its outer size.
  CentreOnPrimaryScreen(main_form_);
  return true;
}

int VerupProgram::Run(const std::string& first_argument) {
  if (!Start(first_argument)) return 0;
  return QApplication::exec();
}

}  // namespace verup::gui
