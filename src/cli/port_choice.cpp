#include "cli/port_choice.h"

#include "cli/cli_texts.h"
#include "cli/port_option.h"

namespace verup::cli {

PortChoice ChoosePort(const std::string& given, const std::vector<serial::SerialPortInfo>& ports) {
  if (!given.empty()) {
    const std::string device = PortDevice(given);
    return {given, Fill(Tr(text::kPortLine),
                        {given + (device == given ? std::string() : " (" + device + ")")})};
  }
  // A person with one USB adapter means that one; with none or several, the first COM port as
  // the window program starts with.
  if (const serial::SerialPortInfo* usb = serial::SingleUsbPort(ports)) {
    return {usb->device,
            Fill(Tr(text::kPortLine),
                 {Fill(Tr(text::kPortChosenAlone), {usb->device, serial::PortDescription(*usb)})})};
  }
  return ChoosePort("COM1", {});
}

std::string PortListing(const std::vector<serial::SerialPortInfo>& ports) {
  std::string listing;
  for (const serial::SerialPortInfo& port : ports) {
    // The device's stable name: its /dev/serial/by-id/ link, on Windows its hardware ID.
    const std::string& stable = port.by_id.empty() ? port.hardware_id : port.by_id;
    listing += port.device + "\t" + (stable.empty() ? "-" : stable) + "\t" +
               serial::PortDescription(port) + "\n";
  }
  return listing;
}

}  // namespace verup::cli
