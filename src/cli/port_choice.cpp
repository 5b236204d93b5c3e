/*
 * Settles which port to use, or explains why none was. An empty name starts the search in the port
 * list; a given one is taken without looking there. When ChoosePort returns nothing,
 * NoPortChosenText counts and prints the same kind of list.
 */
#include "cli/port_choice.h"

#include "cli/cli_texts.h"
#include "cli/port_option.h"

namespace verup::cli {

std::optional<PortChoice> ChoosePort(const std::string& given,
                                     const std::vector<serial::SerialPortInfo>& ports) {
  if (!given.empty()) {
    // The session gets the name as given; the device only goes into the line shown. COM1 mapped to
    // /dev/ttyS0 reads "COM1 (/dev/ttyS0)", while a path, equal to its device, has no brackets.
    const std::string device = PortDevice(given);
    return PortChoice{given,
                      Fill(Tr(text::kPortLine),
                           {given + (device == given ? std::string() : " (" + device + ")")})};
  }
  // A person with one USB adapter means that one.
  if (const serial::SerialPortInfo* usb = serial::SingleUsbPort(ports)) {
    return PortChoice{
        usb->device,
        Fill(Tr(text::kPortLine),
             {Fill(Tr(text::kPortChosenAlone), {usb->device, serial::PortDescription(*usb)})})};
  }
  return std::nullopt;
}

std::string NoPortChosenText(const std::vector<serial::SerialPortInfo>& ports) {
  size_t usb = 0;
  for (const serial::SerialPortInfo& port : ports)
    usb += port.usb ? 1 : 0;
  std::string text =
      usb == 0 ? Tr(text::kNoUsbPort) : Fill(Tr(text::kSeveralUsbPorts), {std::to_string(usb)});
  text += "\n";
  return text + (ports.empty() ? std::string(Tr(text::kNoPortsFound)) + "\n" : PortListing(ports));
}

std::string PortListing(const std::vector<serial::SerialPortInfo>& ports) {
  std::string listing;
  for (const serial::SerialPortInfo& port : ports) {
    // The device's stable name: its /dev/serial/by-id/ link, on Windows its hardware ID.
    const std::string& stable = port.by_id.empty() ? port.hardware_id : port.by_id;
    // The "-" keeps the field from being empty, so the description stays third.
    listing += port.device + "\t" + (stable.empty() ? "-" : stable) + "\t" +
               serial::PortDescription(port) + "\n";
  }
  return listing;
}

}  // namespace verup::cli
