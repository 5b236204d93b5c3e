// The window of `verup --restore-settings`: a settings file, one of the copies kept before an
// update or any file the user names, written back to the adapter on the chosen port and speed
// as an update's replay writes them. It is the view of its session (TMain_Form); the program
// (RestoreProgram) starts the restore when 書き戻す is pressed.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/settings_copies.h"
#include "core/settings_file_refusal.h"
#include "gui/port_list.h"
#include "gui/session_view.h"

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace verup::gui {

class BusyLine;

inline const QString kRestoreCaption = QStringLiteral("設定値の書き戻し");

// What became of a kept copy's settings, as the list says it.
QString CopyOutcomeText(const KeptCopyEntry& copy);

// The box text for a settings file that could not be read.
std::string SettingsFileRefusalMessage(const std::string& path,
                                       const ESettingsFileRefused& refusal);

class RestoreWindow : public QWidget, public SessionView {
  Q_OBJECT

 public:
  // Columns of the list of kept copies.
  enum Column { kTimeColumn, kModelColumn, kVersionColumn, kOutcomeColumn, kColumns };

  // `ports`: where the port list finds the machine's adapters.
  explicit RestoreWindow(PortLister ports = SystemPortLister());
  ~RestoreWindow() override;
  RestoreWindow(const RestoreWindow&) = delete;
  RestoreWindow& operator=(const RestoreWindow&) = delete;

  // Lists the copies kept in `folder` (UTF-8), newest first.
  void SetCopiesFolder(const std::string& folder);
  // Lists them again, as they are on disk now; the chosen file stays chosen.
  void RefreshCopies();
  // Names the settings file to write back (UTF-8 path), selecting its copy when it is one.
  void ChooseSettingsFile(const std::string& path);
  // The settings file to write back (UTF-8 path); empty when none is chosen.
  std::string SettingsPath() const;
  const std::vector<KeptCopyEntry>& Copies() const { return copies_; }

  // ---- TMainView ----
  // The settings file stands where the update's image stands.
  std::string FilenameText() const override;
  void SetFilenameText(const std::string& text) override;
  std::string ComText() const override;
  std::string PortDevice() const override;
  void SelectCom(int index) override;
  int BpsIndex() const override;
  void SelectBps(int index) override;
  // Enabled again, the list shows what the restore made of its copy.
  void SetFormEnabled(bool enabled) override;
  // A line above the buttons says what, with its seconds, and the pointer turns busy.
  void ShowBusy(const std::string& what) override;
  std::optional<std::string> ChooseFile(const std::string& filter) override;
  void Terminate() override;
  // The window keeps no dialogue log (verup-cli --log does).
  void AppendLog(const std::string& utf8) override;
  void ShowSentLength(int bytes) override;
  void ShowReceivedCount(int bytes) override;

  bool TerminateRequested() const { return terminate_requested_; }
  // Selects the port of the last completed update when the list has it.
  void SelectRememberedPort();

  QPushButton* RestoreButton() const { return Bt_restore; }
  QPushButton* CloseButton() const { return Bt_close; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Enter that no control takes presses 書き戻す once a file is chosen.
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls(PortLister ports);
  void Browse();
  void SelectRowOf(const std::string& path);
  void FileChanged();

  bool terminate_requested_ = false;
  std::string folder_;
  std::vector<KeptCopyEntry> copies_;

  QLabel* Lb_copies = nullptr;
  QTreeWidget* List_copies = nullptr;
  QLabel* Lb_file = nullptr;
  QLineEdit* Ed_settings = nullptr;
  QPushButton* Bt_ref = nullptr;
  QLabel* Lb_com = nullptr;
  PortList* CBox_com = nullptr;
  QLabel* Lb_bps = nullptr;
  QComboBox* CBox_bps = nullptr;
  QLabel* Lb_busy = nullptr;
  BusyLine* busy_ = nullptr;
  QPushButton* Bt_restore = nullptr;
  QPushButton* Bt_close = nullptr;
  // Made on first use and kept, so that it remembers the last folder.
  QFileDialog* OpenDialog1 = nullptr;
};

}  // namespace verup::gui
