// A PosixComPort on the slave of a fresh pseudo-terminal pair, with a queue as its
// user-interface thread and a recorder of its events.
#pragma once

#include <gtest/gtest.h>

#include "event_recorder.h"
#include "pty_pair.h"
#include "queue_dispatcher.h"
#include "serial/posix_com_port.h"
#include "temp_dir.h"

namespace verup::serial::testing {

class PtyPortTest : public ::testing::Test {
 protected:
  void OpenPort(int bps = 115200) {
    port.SetPort("COM1");
    port.SetBaudRate(bps);
    port.Open();
  }
  // Every opening on a pseudo-terminal starts with one CTS-on event.
  void OpenAndSettle() {
    OpenPort();
    ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) > 0; }));
  }

  // Declared in this order so that the port closes before the pseudo-terminal goes.
  QueueDispatcher ui;
  PtyPair pty;
  ScopedEnv env{"VERUP_COM1", pty.SlavePath()};
  TempDir lock_dir;  // the port's lock files go here, not to the system's
  PosixComPort port{ui, lock_dir.Path()};
  EventRecorder recorder{ui};
};

}  // namespace verup::serial::testing
