// A bare Qt 6 window built as the program is, for a baseline of resident memory: it shows an
// empty window, lets the event loop run for a second, and prints "peak_rss_kib <VmHWM>".
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(400, 300);
  window.show();
  QTimer::singleShot(1000, &app, &QCoreApplication::quit);
  QApplication::exec();
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) std::printf("peak_rss_kib %ld\n", std::stol(line.substr(6)));
  }
  return 0;
}
