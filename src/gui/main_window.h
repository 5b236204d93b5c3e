// The main window: the choice of image file, port and speed, 実行 and 終了. It is the view of
// the session (TMain_Form), which holds all state and every handler.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "core/ports.h"
#include "gui/label.h"
#include "gui/port_list.h"
#include "gui/session_view.h"

class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace verup::gui {

inline const QString kMainCaption = QStringLiteral("バージョンアップユーティリティ");

class BusyLine;

class MainWindow : public QWidget, public SessionView {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 418;
  static constexpr int kClientHeight = 457;
  static constexpr int kLogLineLimit = 20000;  // lines Memo2 keeps

  // `ports`: where the port list finds the machine's adapters.
  explicit MainWindow(PortLister ports = SystemPortLister());
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // ---- TMainView ----
  std::string FilenameText() const override;
  void SetFilenameText(const std::string& text) override;
  std::string ComText() const override;
  std::string PortDevice() const override;
  void SelectCom(int index) override;
  int BpsIndex() const override;
  void SelectBps(int index) override;
  void SetFormEnabled(bool enabled) override;
  // Remembers the port for the next start.
  void UpdateCompleted() override;
  // A line above 実行 says what, with the seconds it has taken, and the pointer turns busy over
  // the window.
  void ShowBusy(const std::string& what) override;
  std::optional<std::string> ChooseFile(const std::string& filter) override;
  void Terminate() override;
  void AppendLog(const std::string& utf8) override;
  void ShowSentLength(int bytes) override;
  void ShowReceivedCount(int bytes) override;

  // True once the program was asked to end; Terminate may come before the event loop runs.
  bool TerminateRequested() const { return terminate_requested_; }
  // Selects the port of the last completed update when the list has it; else the selection
  // stays as it is.
  void SelectRememberedPort();
  // Brings the window to the front (a second start of the program asks for this).
  void BringToFront();

  QPushButton* RefButton() const { return Bt_ref; }
  QPushButton* JikkouButton() const { return Bt_jikkou; }
  QPushButton* EndButton() const { return Bt_end; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Enter that no control takes presses 実行, the default button.
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls(PortLister ports);
  void SetTabOrder();
  // Keys for the buttons that leave their captions as they are, said in their tool tips.
  void AddShortcuts();

  bool terminate_requested_ = false;

  QLabel* Image2 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label13 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Ed_filename = nullptr;
  QPushButton* Bt_ref = nullptr;
  QLabel* Label4 = nullptr;
  PortList* CBox_com = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* CBox_bps = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Image3 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QPushButton* Bt_jikkou = nullptr;
  QPushButton* Bt_end = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QLabel* Label11 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label12 = nullptr;
  QLineEdit* Edit1 = nullptr;
  // Made on first use and kept, so that it remembers the last folder and file.
  QFileDialog* OpenDialog1 = nullptr;
  // Beside the form's controls, between the notice and the buttons: what the session is busy with.
  TLabel* Lb_busy = nullptr;
  BusyLine* busy_ = nullptr;
};

}  // namespace verup::gui
