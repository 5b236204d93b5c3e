#include "gui/port_list.h"

#include <QAbstractItemView>
#include <QString>

namespace verup::gui {

PortLister SystemPortLister() {
  return [] { return serial::DiscoverSerialPorts(serial::SystemDiscoveryRoots()); };
}

namespace {

// The number of a COM name ("COM12": 12); 0 for any other name.
int ComNumber(const std::string& device) {
  if (device.size() < 4 || device.size() > 12 || !device.starts_with("COM") || device[3] == '0')
    return 0;
  int number = 0;
  for (size_t i = 3; i < device.size(); ++i) {
    if (device[i] < '0' || device[i] > '9') return 0;
    number = number * 10 + (device[i] - '0');
  }
  return number;
}

QString ComName(int number) {
  return QStringLiteral("COM%1").arg(number);
}

}  // namespace

PortList::PortList(QWidget* parent, PortLister lister)
    : QComboBox(parent), lister_(std::move(lister)) {
  for (int n = 1; n <= kComPorts; ++n)
    addItem(ComName(n), ComName(n));
  setMaxVisibleItems(kComPorts);
}

void PortList::Refresh() {
  const std::string selected = Port();
  // Signals held back: the list is rebuilt, not chosen from.
  const bool blocked = blockSignals(true);
  while (count() > kComPorts)
    removeItem(count() - 1);
  for (int n = 1; n <= kComPorts; ++n)
    setItemText(n - 1, ComName(n));
  for (const serial::SerialPortInfo& port : lister_()) {
    const int number = ComNumber(port.device);
    const std::string description = serial::PortDescription(port);
    if (number >= 1 && number <= kComPorts) {
      if (!description.empty()) {
        setItemText(number - 1, ComName(number) + " (" + QString::fromStdString(description) + ")");
      }
      continue;
    }
    if (!port.usb && number == 0) continue;
    const std::string text = description + " (" + serial::DeviceBaseName(port.device) + ")";
    addItem(QString::fromStdString(text), QString::fromStdString(port.device));
  }
  // Every entry visible when the list drops down, as the nine COM ports are, and a product's
  // long name whole: the list may be wider than the box.
  setMaxVisibleItems(count());
  view()->setMinimumWidth(view()->sizeHintForColumn(0) + 8);
  if (!SelectPort(selected)) setCurrentIndex(0);
  blockSignals(blocked);
}

std::string PortList::Port() const {
  return currentData().toString().toStdString();
}

bool PortList::SelectPort(const std::string& port) {
  const int index = findData(QString::fromStdString(port));
  if (index < 0) return false;
  setCurrentIndex(index);
  return true;
}

void PortList::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

}  // namespace verup::gui
