// An opening that must fail, and leave nothing behind when it does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "process_counts.h"
#include "queue_dispatcher.h"
#include "serial/posix_com_port.h"

namespace verup::serial::testing {

// Opens the port and expects a refusal that leaves no descriptor, no thread and no event behind.
inline void ExpectRefusedCleanly(QueueDispatcher& ui, PosixComPort& port) {
  const size_t fds = OpenFdCount();
  const size_t threads = ThreadCount();
  EXPECT_THROW(port.Open(), verup::EComPort);
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(OpenFdCount(), fds);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_THROW(port.Write("A", 1), verup::EComPort);
  ui.RunFor(std::chrono::milliseconds(50));
  EXPECT_EQ(ui.Pending(), 0u);
}

}  // namespace verup::serial::testing
