// Keeps the machine awake while held: no sleep, hibernation or idle action, so that an update
// between the erase and the end of the settings' write-back is not cut off. On Linux an inhibitor
// lock of logind (org.freedesktop.login1 on the system bus, mode "block") for sleep, idle and the
// lid switch, held as the file descriptor logind hands out; on Windows the thread's execution
// state (SetThreadExecutionState, ES_SYSTEM_REQUIRED). Where the system offers neither (no system
// bus, no logind, a refusal) the hold is skipped without a word: the update goes on as before.
// Free of any toolkit, so that both programs use it.
#pragma once

#include <cstdint>
#include <string>

namespace verup::system {

class SleepInhibitor {
 public:
  SleepInhibitor() = default;
  ~SleepInhibitor();  // releases the hold
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Takes the hold unless it is held; `why` (UTF-8) is what the system shows of it. On Windows
  // the hold belongs to the calling thread, which must be the one that releases it.
  void Hold(const std::string& why);
  void Release();
  bool Held() const { return hold_ >= 0; }

 private:
  // Linux: the inhibitor's file descriptor; Windows: 1 while the thread's state is set.
  std::intptr_t hold_ = -1;
};

// What the programs give as the reason of the hold.
inline constexpr const char* kUpdateWhy =
    "ISDN TA のバージョンアップ中です (アダプターの書き換えと設定の書き戻し)";

}  // namespace verup::system
