// The transfer as the window program makes it: its windows, its Qt timers and the Qt event loop's
// hand-off of the port's line events, with the progress dialog's gauge drawn after every block
// (the program draws it when its percentage changes, every few blocks; here every block asks for
// a drawing, the most the event loop may have to do between two blocks). The port is the
// production termios port over a line model whose far side is the simulated adapter; the update
// runs from 実行 through the version question and the erase to the loader's confirmation.
// Per line model it prints, as the line benchmark does, the transfer efficiency (the body's line
// time over the time from the first block handed to the port to its last byte off the wire) and
// the idle gaps before each block after the first.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "e2e/e2e_rig.h"
#include "gui/gauge.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/verup_program.h"
#include "serial/posix_com_port.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "sim/line_model.h"
#include "transfer_figures.h"

namespace {

using namespace verup;

// The line's device as the port sees it. The wire record is cleared when the load header is
// written, so that it holds the header, then the blocks; each write after it is a block.
class TransferDevice : public serial::SerialDevice {
 public:
  TransferDevice(std::unique_ptr<serial::SerialDevice> device, sim::LineModel& line,
                 bool& body_begun, std::function<void()> on_block)
      : device_(std::move(device)),
        line_(line),
        body_begun_(body_begun),
        on_block_(std::move(on_block)) {}

  void Configure(int bps) override { device_->Configure(bps); }
  ssize_t Read(char* data, size_t count) override { return device_->Read(data, count); }
  // On the user-interface thread, from the session's handlers.
  ssize_t Write(const char* data, size_t count) override {
    if (body_begun_) {
      on_block_();
    } else if (count == 10 && data[0] == 'A' && data[9] == '\r') {
      line_.ClearRecord();
      body_begun_ = true;
    }
    return device_->Write(data, count);
  }
  int Wait(const serial::DeviceWait& wait, serial::DeviceReady& ready) override {
    return device_->Wait(wait, ready);
  }
  int OutputQueued(int& bytes) override { return device_->OutputQueued(bytes); }
  int ModemLines(int& lines) override { return device_->ModemLines(lines); }
  int RaiseDtr() override { return device_->RaiseDtr(); }
  int Flush(int queue) override { return device_->Flush(queue); }
  bool ModemWakes() const override { return device_->ModemWakes(); }

 private:
  std::unique_ptr<serial::SerialDevice> device_;
  sim::LineModel& line_;
  bool& body_begun_;
  std::function<void()> on_block_;
};

// Answers the windows as a person would and ends the event loop once the loader confirmed the
// load (the restart wait that follows is not what is measured here). A failure box is told on
// standard error.
class Person : public QObject {
 public:
  explicit Person(gui::VerupProgram& program) : program_(program) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start();
  }
  bool loaded = false;

 private:
  void Look() {
    if (program_.Form().Comm_phase == 13) {
      loaded = true;
      QCoreApplication::exit(0);
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (box->windowTitle() != QStringLiteral("ご確認下さい")) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
      }
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      if (ok == nullptr) ok = box->button(QMessageBox::Yes);
      if (ok != nullptr) ok->click();
    } else if (modal->objectName() == QLatin1String("VerCheckDlg")) {
      modal->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    }
  }
  gui::VerupProgram& program_;
  QTimer timer_;
};

// The figures, or nothing when the update did not reach the loader's confirmation.
std::optional<bench::TransferFigures> RunUpdate(const sim::LineSettings& settings, int bps,
                                                uint32_t body_size, const std::string& image) {
  const sim::AdapterSettings adapter;
  sim::LineModel line(settings, [&adapter](sim::Scheduler& clock, sim::HostLine& host) {
    return std::make_unique<sim::AdapterModel>(clock, host, adapter);
  });
  bool body_begun = false;
  gui::TGauge* gauge = nullptr;
  gui::QtUiDispatcher dispatcher;
  serial::PosixComPort port(
      dispatcher, [&](const std::string&) -> std::unique_ptr<serial::SerialDevice> {
        return std::make_unique<TransferDevice>(line.Open(), line, body_begun, [&gauge] {
          if (gauge != nullptr) gauge->update();
        });
      });
  bool loaded = false;
  {
    gui::VerupProgram program(port);
    gauge = program.StatusDlg().findChild<gui::TGauge*>();
    Person person(program);
    if (gauge == nullptr || !program.Start(image)) return std::nullopt;
    program.Main().SelectBps(bps == 38400 ? 0 : 1);
    auto* jikkou = program.Main().findChild<QPushButton*>(QStringLiteral("Bt_jikkou"));
    QTimer::singleShot(0, jikkou, &QPushButton::click);
    e2e::RunLoop(std::chrono::minutes(2));
    loaded = person.loaded;
    gauge = nullptr;
  }
  // The event loop ended at the loader's confirmation, with the port closed for the restart: the
  // record holds the load header, then the blocks, and nothing after them.
  const sim::WireRecord record = line.Record();
  uint32_t sent = 0;
  for (size_t i = 1; i < record.writes.size(); ++i)
    sent += static_cast<uint32_t>(record.writes[i].bytes);
  if (!loaded || sent != body_size || record.writes.size() < 3) return std::nullopt;
  return bench::FiguresOf(record, body_size);
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("verup-window-line-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "state");
  std::filesystem::create_directories(dir / "config");
  // The settings copy and the remembered port go to this run's own folders.
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  QApplication app(argc, argv);
  gui::ConfigureApplication();

  bool all_loaded = true;
  for (const int bps : {115200, 38400}) {
    // About three seconds of line time each.
    const uint32_t body = bps == 115200 ? 32768 : 12288;
    sim::ImageSpec spec;
    spec.body_size = body;
    const std::string image = (dir / sim::DefaultImageName(spec)).string();
    sim::WriteImage(image, spec);
    for (const sim::LineSettings& settings :
         {sim::LineSettings::Uart(16), sim::LineSettings::Uart(0)}) {
      const std::optional<bench::TransferFigures> figures = RunUpdate(settings, bps, body, image);
      all_loaded = all_loaded && figures;
      bench::PrintFigures("window " + settings.Name() + " " + std::to_string(bps),
                          figures ? &*figures : nullptr);
    }
    std::filesystem::remove(image);
  }
  std::filesystem::remove_all(dir);
  return all_loaded ? 0 : 1;
}
