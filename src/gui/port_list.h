// The window's list of ports: "COM1" .. "COM9" first, in that order, then one entry per further
// port the machine has, "<product> (<device>)", found again each time the list drops down. On
// Windows, where every port has a COM name, a COM entry whose port is there shows what it is
// ("COM3 (USB Serial Port)") and every port above COM9 is added, whatever its driver; on Linux
// the USB serial adapters are added, the built-in UARTs being what COM1 .. COM9 open. An added
// entry carries its device, which the session opens as the port name.
// Dropped down, each entry shows beside it the device it opens and what is there, "(なし)" where
// the listing finds nothing; the closed box keeps an adapter's device name in sight however long
// its product name, and its tool tip holds the whole entry.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "serial/port_discovery.h"

namespace verup::gui {

// The machine's serial ports; tests give a list of their own.
using PortLister = std::function<std::vector<serial::SerialPortInfo>()>;
PortLister SystemPortLister();

class PortList : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kComPorts = 9;  // "COM1" .. "COM9"

  PortList(QWidget* parent, PortLister lister);

  // Lists the ports found now; the selection stays on its port while that is still there, else
  // "COM1" is selected.
  void Refresh();
  // What the session opens: the adapter's device path, or the "COMn" text.
  std::string Port() const;
  // Selects the entry of `port` (as Port() gives it); false, and nothing changes, when there is
  // none.
  bool SelectPort(const std::string& port);

  // The chosen entry as the closed box shows it: whole when it fits, else shortened in the
  // product's name, the device name "(ttyUSB0)" kept.
  QString ClosedText() const;

  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowChosenWhole();

  PortLister lister_;
};

}  // namespace verup::gui
