#include "gui/port_list.h"

#include <QAbstractItemView>
#include <QString>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <filesystem>
#include <system_error>

#include "gui/port_device.h"
#include "gui/port_entry_delegate.h"

namespace verup::gui {

PortLister SystemPortLister() {
  return [] { return serial::DiscoverSerialPorts(serial::SystemDiscoveryRoots()); };
}

namespace {

// Beside a COM entry whose device the listing does not find.
const char kNothing[] = "(なし)";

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

// Whether `port` is what `device` names: the same path, its stable name, or a link to it.
bool IsDevice(const serial::SerialPortInfo& port, const std::string& device) {
  if (port.device == device || (!port.by_id.empty() && port.by_id == device)) return true;
  std::error_code error;
  return std::filesystem::equivalent(port.device, device, error) && !error;
}

// The listed port behind COM name `name`, which opens `device` (empty on Windows, where the
// name is the device); nullptr when the listing has none.
const serial::SerialPortInfo* PortBehind(const std::vector<serial::SerialPortInfo>& ports,
                                         const std::string& name, const std::string& device) {
  for (const serial::SerialPortInfo& port : ports) {
    if (port.device == name || (!device.empty() && IsDevice(port, device))) return &port;
  }
  return nullptr;
}

QString Joined(const std::string& first, const std::string& second) {
  if (first.empty()) return QString::fromStdString(second);
  if (second.empty()) return QString::fromStdString(first);
  return QString::fromStdString(first + "  " + second);
}

}  // namespace

PortList::PortList(QWidget* parent, PortLister lister)
    : QComboBox(parent), lister_(std::move(lister)) {
  setItemDelegate(new PortEntryDelegate(this));
  for (int n = 1; n <= kComPorts; ++n)
    addItem(ComName(n), ComName(n));
  setMaxVisibleItems(kComPorts);
  connect(this, &QComboBox::currentIndexChanged, this, &PortList::ShowChosenWhole);
}

void PortList::Refresh() {
  const std::string selected = Port();
  // Signals held back: the list is rebuilt, not chosen from.
  const bool blocked = blockSignals(true);
  while (count() > kComPorts)
    removeItem(count() - 1);
  const std::vector<serial::SerialPortInfo> ports = lister_();
  for (int n = 1; n <= kComPorts; ++n) {
    const std::string name = ComName(n).toStdString();
    const std::string device = DeviceOfPort(name);
    const serial::SerialPortInfo* port = PortBehind(ports, name, device);
    const std::string description = port != nullptr ? serial::PortDescription(*port) : "";
    QString text = ComName(n);
    QString detail;
    if (port != nullptr && port->device == name) {
      // Windows: the port's name as the Device Manager shows it.
      if (!description.empty()) text += " (" + QString::fromStdString(description) + ")";
      detail = QString::fromStdString(device);
    } else {
      detail = Joined(device, description);
    }
    const bool absent = port == nullptr && !(!device.empty() && IsPseudoTerminal(device));
    if (absent) detail = Joined(detail.toStdString(), kNothing);
    setItemText(n - 1, text);
    setItemData(n - 1, detail, PortEntryDelegate::kDetailRole);
    setItemData(n - 1, absent, PortEntryDelegate::kAbsentRole);
  }
  for (const serial::SerialPortInfo& port : ports) {
    const int number = ComNumber(port.device);
    if (number >= 1 && number <= kComPorts) continue;
    if (!port.usb && number == 0) continue;
    const std::string base = serial::DeviceBaseName(port.device);
    const std::string text = serial::PortDescription(port) + " (" + base + ")";
    addItem(QString::fromStdString(text), QString::fromStdString(port.device));
    // Where the device is a path its whole path; a Windows name is in the text already.
    if (base != port.device)
      setItemData(count() - 1, QString::fromStdString(port.device), PortEntryDelegate::kDetailRole);
  }
  for (int i = 0; i < count(); ++i) {
    const QString detail = itemData(i, PortEntryDelegate::kDetailRole).toString();
    setItemData(i, detail.isEmpty() ? itemText(i) : itemText(i) + "\n" + detail, Qt::ToolTipRole);
  }
  // Every entry visible when the list drops down, as the nine COM ports are, and each entry
  // whole with its details: the list may be wider than the box.
  setMaxVisibleItems(count());
  view()->setMinimumWidth(view()->sizeHintForColumn(0) + 8);
  if (!SelectPort(selected)) setCurrentIndex(0);
  blockSignals(blocked);
  ShowChosenWhole();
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

QString PortList::ClosedText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The style draws the label a pixel in from each side of the field.
  const int room =
      style()
          ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
          .width() -
      2;
  const QString text = currentText();
  const QFontMetrics& metrics = fontMetrics();
  if (metrics.horizontalAdvance(text) <= room) return text;
  // "<product> (<device>)": the device kept; where even that does not fit ("COM5 (<a long
  // Windows name>)"), the text shortened at its end, its start kept.
  const qsizetype device = text.lastIndexOf(QStringLiteral(" ("));
  if (device > 0 && text.endsWith(QLatin1Char(')'))) {
    const QString tail = text.mid(device);
    const QString head = metrics.elidedText(text.left(device), Qt::ElideRight,
                                            room - metrics.horizontalAdvance(tail));
    if (!head.isEmpty()) return head + tail;
  }
  return metrics.elidedText(text, Qt::ElideRight, room);
}

void PortList::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

void PortList::paintEvent(QPaintEvent*) {
  // As QComboBox draws itself, with the label shortened where this list would have it.
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = ClosedText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void PortList::ShowChosenWhole() {
  setToolTip(currentData(Qt::ToolTipRole).toString());
}

}  // namespace verup::gui
