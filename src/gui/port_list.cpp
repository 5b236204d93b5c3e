#include "gui/port_list.h"

#include <QAbstractItemView>
#include <QString>

namespace verup::gui {

PortLister SystemPortLister() {
  return [] { return serial::DiscoverSerialPorts(serial::SystemDiscoveryRoots()); };
}

PortList::PortList(QWidget* parent, PortLister lister)
    : QComboBox(parent), lister_(std::move(lister)) {
  for (int n = 1; n <= kComPorts; ++n)
    addItem(QStringLiteral("COM%1").arg(n));
  setMaxVisibleItems(kComPorts);
}

void PortList::Refresh() {
  const std::string selected = Port();
  // Signals held back: the list is rebuilt, not chosen from.
  const bool blocked = blockSignals(true);
  while (count() > kComPorts)
    removeItem(count() - 1);
  for (const serial::SerialPortInfo& port : lister_()) {
    // The COM ports of the list stand for the machine's first nine; an adapter is added apart.
    if (!port.usb || findText(QString::fromStdString(port.device)) >= 0) continue;
    const std::string text =
        serial::PortDescription(port) + " (" + serial::DeviceBaseName(port.device) + ")";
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
  const QString device = currentData().toString();
  return (device.isEmpty() ? currentText() : device).toStdString();
}

bool PortList::SelectPort(const std::string& port) {
  const QString wanted = QString::fromStdString(port);
  int index = findData(wanted);
  if (index < 0 && count() > 0) {
    index = findText(wanted);
    // Only the COM entries are chosen by their text: an adapter's text is no port name.
    if (index >= kComPorts) index = -1;
  }
  if (index < 0) return false;
  setCurrentIndex(index);
  return true;
}

void PortList::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

}  // namespace verup::gui
