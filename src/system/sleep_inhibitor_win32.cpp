// The hold on Windows: the calling thread's execution state. ES_SYSTEM_REQUIRED keeps the system
// from sleeping on its idle timer while it is set; ES_CONTINUOUS keeps it set until the thread
// sets its state again. The screen may still go dark: the update needs the machine, not the
// display.
#include <windows.h>

#include "system/sleep_inhibitor.h"

namespace verup::system {

SleepInhibitor::~SleepInhibitor() {
  Release();
}

void SleepInhibitor::Hold(const std::string&) {
  if (Held()) return;
  // The answer is the state before, which may be 0: it tells nothing of success.
  ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  hold_ = 1;
}

void SleepInhibitor::Release() {
  if (!Held()) return;
  ::SetThreadExecutionState(ES_CONTINUOUS);
  hold_ = -1;
}

}  // namespace verup::system
