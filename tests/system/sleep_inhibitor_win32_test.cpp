// Keeping the machine awake on Windows: the thread's execution state asks for the system while
// held and asks for nothing once released.
#include <windows.h>

#include <gtest/gtest.h>

#include "system/sleep_inhibitor.h"

namespace verup::system {
namespace {

// The thread's execution state as it is now: a call without ES_CONTINUOUS leaves a continuous
// state as it is and answers it.
EXECUTION_STATE StateNow() {
  return ::SetThreadExecutionState(0);
}

TEST(SleepInhibitor, AsksForTheSystemWhileHeld) {
  {
    SleepInhibitor inhibitor;
    inhibitor.Hold(kUpdateWhy);
    EXPECT_TRUE(inhibitor.Held());
    EXPECT_EQ(StateNow(), EXECUTION_STATE{ES_CONTINUOUS | ES_SYSTEM_REQUIRED});
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_EQ(StateNow(), EXECUTION_STATE{ES_CONTINUOUS});
    inhibitor.Hold(kUpdateWhy);
    EXPECT_EQ(StateNow(), EXECUTION_STATE{ES_CONTINUOUS | ES_SYSTEM_REQUIRED});
  }
  // Let go with the inhibitor.
  EXPECT_EQ(StateNow(), EXECUTION_STATE{ES_CONTINUOUS});
}

}  // namespace
}  // namespace verup::system
