// The Qt program as main() builds it (its windows, Qt timers, the termios port and its watcher)
// through a whole update against the simulator's tool on a pseudo-terminal, with a stand-in for
// the person who answers the dialogs. It prints, as "name value" lines:
//  - cpu_share: the process's CPU time over the 30 s restart wait after the load, as a share of
//    one core (utime + stime from /proc/self/stat);
//  - peak_rss_kib: the process's peak resident size (VmHWM) after the whole update;
//  - completed: 1 when the update ended with its final box.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/e2e_rig.h"
#include "gui/com_port_factory.h"
#include "gui/details_box.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/verup_program.h"
#include "sim/image_maker.h"
#include "support/tool_process.h"

namespace {

double ProcessCpuSeconds() {
  std::ifstream stat("/proc/self/stat");
  std::string text;
  std::getline(stat, text);
  // Fields after the command name, which ends with the last ')': utime and stime are 14 and 15.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Answers the dialogs as a person would, and measures the restart wait after the load (phase 13)
// without looking at anything meanwhile, so that only the program's own work is counted.
class Person : public QObject {
 public:
  explicit Person(verup::gui::VerupProgram& program) : program_(program) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start();
  }
  bool completed = false;
  double cpu_share = -1;

 private:
  void Look() {
    if (program_.Form().Comm_phase == 13 && cpu_share < 0 && !measuring_) {
      measuring_ = true;
      timer_.stop();
      const double cpu0 = ProcessCpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      // The wait is 30 s from the port's closing; measure most of it.
      QTimer::singleShot(28000, this, [this, cpu0, t0] {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu_share = (ProcessCpuSeconds() - cpu0) / wall;
        timer_.start();
      });
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (box->windowTitle() == QStringLiteral("完了")) completed = true;
      box->button(QMessageBox::Ok)->click();
    } else if (auto* details_box = qobject_cast<verup::gui::DetailsBox*>(modal)) {
      if (details_box->windowTitle() == QStringLiteral("完了")) completed = true;
      details_box->findChild<QPushButton*>(QStringLiteral("Bt_ok"))->click();
    } else if (modal->objectName() == QLatin1String("VerCheckDlg")) {
      modal->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    }
  }
  verup::gui::VerupProgram& program_;
  QTimer timer_;
  bool measuring_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  verup::gui::ConfigureApplication();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("verup-program-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  verup::sim::ImageSpec spec;
  spec.body_size = 65536;
  const std::string image = (dir / verup::sim::DefaultImageName(spec)).string();
  verup::sim::WriteImage(image, spec);

  int exit_code = 1;
  {
    verup::testing::ToolProcess sim(VERUP_SIM_TOOL, {"--exit-after-complete", "--mlr-restart",
                                                     "1000", "--load-restart", "1000"});
    const std::string port_path = sim.FirstLine();
    if (port_path.empty()) {
      std::fprintf(stderr, "the simulator did not start\n");
      return 1;
    }
    ::setenv("VERUP_COM1", port_path.c_str(), 1);

    verup::gui::QtUiDispatcher dispatcher;
    const auto comm1 = verup::gui::MakeComPort(dispatcher);
    verup::gui::VerupProgram program(*comm1);
    Person person(program);
    if (program.Start(image)) {
      auto* jikkou = program.Main().findChild<QPushButton*>(QStringLiteral("Bt_jikkou"));
      QTimer::singleShot(0, jikkou, &QPushButton::click);
      verup::e2e::RunLoop(std::chrono::minutes(3));
    }
    std::printf("completed %d\n", person.completed ? 1 : 0);
    std::printf("cpu_share %.6f\n", person.cpu_share);
    std::printf("peak_rss_kib %ld\n", PeakRssKiB());
    exit_code = person.completed && person.cpu_share >= 0 ? 0 : 1;
    sim.Finish(0);
  }
  std::filesystem::remove_all(dir);
  return exit_code;
}
