// A Win32ComPort on COM1 of a comm driver over a line model, with a queue as its user-interface
// thread and a recorder of its events.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "event_recorder.h"
#include "line_comm_driver.h"
#include "line_far_side.h"
#include "queue_dispatcher.h"
#include "serial/win32_com_port.h"
#include "sim/line_model.h"

namespace verup::serial::testing {

class Win32PortTest : public ::testing::Test {
 protected:
  explicit Win32PortTest(LineCommDriver::Options options = {},
                         sim::LineSettings settings = sim::LineSettings::Uart(16))
      : line(settings, FarSide::Maker()), driver(options) {
    driver.Attach("COM1", line);
  }

  void OpenPort(int bps = 115200) {
    port.SetPort("COM1");
    port.SetBaudRate(bps);
    port.Open();
  }
  // Waits until the line events of the opening have come: a port on a line without modem lines
  // announces CTS on once; on a line with them, nothing comes.
  void OpenAndSettle(int bps = 115200) {
    OpenPort(bps);
    ui.RunFor(std::chrono::milliseconds(50));
  }
  std::string Write(const std::string& bytes) {
    const int written = port.Write(bytes.data(), static_cast<int>(bytes.size()));
    return bytes.substr(0, static_cast<size_t>(written));
  }

  // Declared in this order so that the port closes before the driver and the line go.
  QueueDispatcher ui;
  sim::LineModel line;
  LineCommDriver driver;
  Win32ComPort port{ui, driver};
  EventRecorder recorder{ui};
};

}  // namespace verup::serial::testing
