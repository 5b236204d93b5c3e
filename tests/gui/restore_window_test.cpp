// The restore window of `verup --restore-settings`: the kept copies listed newest first with what
// became of them, the choice of a copy or any file, and a restore through the simulated adapter
// that ends in its outcome box with the window still up and the copy marked as put back. A file
// that cannot be written back is refused before the port is opened.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Verup.h"
#include "core/settings_copies.h"
#include "gui/details_box.h"
#include "gui/restore_program.h"
#include "gui/restore_window.h"
#include "gui_test_support.h"
#include "sim/adapter_model.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"

using verup::gui::RestoreWindow;
using verup::gui::testing::Find;
using verup::gui::testing::OnNextModal;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

QStringList RowTexts(const QTreeWidget& list, int row) {
  QStringList texts;
  for (int column = 0; column < RestoreWindow::kColumns; ++column)
    texts << list.topLevelItem(row)->text(column);
  return texts;
}

}  // namespace

class RestoreWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = fs::temp_directory_path() / ("verup-restore-window-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
    folder_ = Utf8(dir_ / "state");
  }
  void cleanup() { fs::remove_all(dir_); }

  void copiesAreListedNewestFirstAndChosenByRow() {
    const Clock::time_point now = Clock::now();
    const std::string listing = "ATE1X4Q1V0\r\nATS0=2\r\n";
    const std::string oldest =
        verup::KeepSettingsCopy(folder_, {"KX500", "0.90", "1.00", "COM2", "2026-11-01 10:00:00"},
                                listing, now - std::chrono::hours(24 * 40));
    const std::string middle =
        verup::KeepSettingsCopy(folder_, {"KX550", "1.00", "2.01", "COM1", "2026-12-10 09:30:00"},
                                listing, now - std::chrono::hours(24 * 7));
    const std::string newest = verup::KeepSettingsCopy(
        folder_, {"KX550", "2.01", "2.02", "COM1", "2026-12-17 18:45:10"}, listing, now);
    verup::MarkSettingsCopy(oldest, verup::CopyOutcome::kStored, now);
    verup::MarkSettingsCopy(middle, verup::CopyOutcome::kNotWrittenBack, now);

    RestoreWindow window;
    window.SetCopiesFolder(folder_);
    auto* list = Find<QTreeWidget>(window, "List_copies");
    auto* file = Find<QLineEdit>(window, "Ed_settings");
    QPushButton* restore = window.RestoreButton();
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(RowTexts(*list, 0),
             (QStringList{"2026-12-17 18:45:10", "KX550", "2.01",
                          "書き戻されていません (バージョンアップが途中で終了)"}));
    QCOMPARE(RowTexts(*list, 1),
             (QStringList{"2026-12-10 09:30:00", "KX550", "1.00", "書き戻されていません"}));
    QCOMPARE(RowTexts(*list, 2), (QStringList{"2026-11-01 10:00:00", "KX500", "0.90",
                                              "バージョンアップで書き戻し済み"}));
    // Nothing chosen: nothing to write back.
    QVERIFY(file->text().isEmpty());
    QVERIFY(!restore->isEnabled());

    // A row chosen names its copy and makes 書き戻す the default.
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(window.SettingsPath(), middle);
    QVERIFY(restore->isEnabled());
    QVERIFY(restore->isDefault());
    // A file named (on the command line) selects its row; a file of the user's own selects none.
    window.ChooseSettingsFile(oldest);
    QCOMPARE(list->currentItem(), list->topLevelItem(2));
    const std::string own = Utf8(dir_ / "mine.txt");
    window.ChooseSettingsFile(own);
    QVERIFY(list->currentItem() == nullptr);
    QVERIFY(restore->isEnabled());

    // Tab goes through the visible controls as they are read.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(restore));
    QStringList stops;
    QWidget* at = list;
    for (int i = 0; i < 7; ++i) {
      stops << at->objectName();
      at = at->nextInFocusChain();
      while (at->focusPolicy() == Qt::NoFocus || !at->isVisible())
        at = at->nextInFocusChain();
    }
    QCOMPARE(stops, (QStringList{"List_copies", "Ed_settings", "Bt_ref", "CBox_com", "CBox_bps",
                                 "Bt_restore", "Bt_close"}));
  }

  // A copy put back through the simulated adapter: the settings dialog while the lines go out,
  // the outcome box, the settings stored on the adapter, the window still up with the copy's row
  // saying when it went back.
  void aCopyIsWrittenBackThroughTheAdapter() {
    const std::string copy =
        verup::KeepSettingsCopy(folder_, {"KX550", "1.00", "2.01", "COM1", "2026-12-17 18:45:10"},
                                "ATE1X4Q1V0\r\nATS0=2\r\nATS2=43\r\n", Clock::now());
    verup::MarkSettingsCopy(copy, verup::CopyOutcome::kNotWrittenBack, Clock::now());

    verup::sim::VirtualClock clock;
    verup::sim::SimPort port{clock};
    verup::sim::AdapterSettings settings;
    verup::sim::AdapterModel adapter(clock, port, settings);
    port.AttachDevice(&adapter);
    const size_t stored_before = adapter.StoredSettings().size();
    verup::sim::VirtualTimer timer2{clock}, tm_timeout{clock};
    verup::gui::RestoreProgram program(port, timer2, tm_timeout);
    program.Form().Settings_copies_folder = folder_;
    program.Start(copy);
    RestoreWindow& window = program.Window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window.RestoreButton()));

    QTest::keyClick(&window, Qt::Key_Return);  // the default button
    QCOMPARE(program.Form().Session_kind, verup::SessionKind::kRestore);
    QVERIFY(!window.isEnabled());
    QVERIFY(clock.RunUntil([&] { return program.Form().Comm_phase == 15; }, verup::sim::Ms(60000)));
    QVERIFY(program.StatusDlg().isVisible());
    QCOMPARE(program.StatusDlg().windowTitle(), QStringLiteral("設定中"));

    QString outcome_text, outcome_details;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<verup::gui::DetailsBox*>(modal);
      if (box == nullptr) return;
      outcome_text = box->text();
      outcome_details = box->detailedText();
      Find<QPushButton>(*box, "Bt_ok")->click();
    });
    QVERIFY(clock.RunUntil([&] { return !outcome_text.isEmpty(); }, verup::sim::Ms(900000)));
    QCOMPARE(outcome_text, QStringLiteral("設定値を本機TAに書き戻しました。"));
    QVERIFY2(outcome_details.contains(QString::fromStdString(copy)), qPrintable(outcome_details));
    // Stored after the adapter's own, with the E, Q and V the program needs.
    const std::vector<std::string>& stored = adapter.StoredSettings();
    QCOMPARE(stored.size(), stored_before + 3);
    QCOMPARE(std::vector<std::string>(stored.end() - 3, stored.end()),
             (std::vector<std::string>{"ATE0X4Q0V1", "ATS0=2", "ATS2=43"}));
    // The program goes on: the window is usable again and lists the copy as put back.
    QVERIFY(!window.TerminateRequested());
    QTRY_VERIFY(window.isEnabled());
    auto* list = Find<QTreeWidget>(window, "List_copies");
    QTRY_VERIFY(list->topLevelItem(0)
                    ->text(RestoreWindow::kOutcomeColumn)
                    .startsWith(QStringLiteral("書き戻し済み (")));
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    QCOMPARE(verup::OutcomeOfCopy(ReadAll(copy)), verup::CopyOutcome::kRestoredLater);
  }

  // What cannot be written back is said, and the port is never opened.
  void aFileThatCannotGoBackIsRefusedBeforeThePortOpens() {
    fs::create_directories(dir_ / "folder.txt");
    std::ofstream(dir_ / "reset.txt", std::ios::binary) << "ATS0=2\nATZ\n";
    std::ofstream(dir_ / "empty.txt", std::ios::binary) << "# model: KX550\n\n";
    const struct {
      std::string path;
      QString box_starts;
    } cases[] = {
        {Utf8(dir_ / "missing.txt"), QStringLiteral("設定ファイルを読み込めませんでした。")},
        {Utf8(dir_ / "folder.txt"), QStringLiteral("設定ファイルを読み込めませんでした。")},
        {Utf8(dir_ / "empty.txt"), QStringLiteral("設定ファイルを読み込めませんでした。")},
        {Utf8(dir_ / "reset.txt"),
         QStringLiteral("設定ファイルに、本機TAに書き戻すことのできない行があります。")},
    };
    for (const auto& c : cases) {
      verup::sim::VirtualClock clock;
      verup::sim::SimPort port{clock};
      verup::sim::AdapterModel adapter(clock, port, verup::sim::AdapterSettings{});
      port.AttachDevice(&adapter);
      verup::sim::VirtualTimer timer2{clock}, tm_timeout{clock};
      verup::gui::RestoreProgram program(port, timer2, tm_timeout);
      program.Form().Settings_copies_folder = folder_;
      program.Start(c.path);
      QString text;
      OnNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
          text = box->text();
          box->close();
        } else if (auto* details = qobject_cast<verup::gui::DetailsBox*>(modal)) {
          text = details->text();
          Find<QPushButton>(*details, "Bt_ok")->click();
        }
      });
      program.Window().RestoreButton()->click();
      QVERIFY2(text.startsWith(c.box_starts),
               qPrintable(QString::fromStdString(c.path) + " : " + text));
      QVERIFY2(text.contains(QString::fromStdString(c.path)) || c.path.ends_with("reset.txt"),
               qPrintable(text));
      QCOMPARE(port.OpenCount(), 0);
      QCOMPARE(program.Form().Comm_phase, 0);
      QVERIFY(program.Window().isEnabled());
      program.Window().hide();
    }
  }

 private:
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string folder_;
};

QTEST_MAIN(RestoreWindowTest)
#include "restore_window_test.moc"
