// A program that meets a close of its console (or a log-off, a shut-down: the event's number is
// its argument) as verup-cli does: the request arrives on its loop through StopSignals, it stops
// its work, writes its summary and exits with its own code (7), its StopSignals gone first. The
// event comes as Windows sends it: a thread of the process started at the system's own control
// routine, which holds the console's handler lock while the handler runs.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/event_loop.h"
#include "cli/loop_timer.h"
#include "cli/stop_signals.h"

int main(int argc, char* argv[]) {
  using verup::cli::StopSignal;
  if (argc != 2) return 2;
  const DWORD event = static_cast<DWORD>(std::stoul(argv[1]));
  // Through void (*)(void), the type that stands for any function.
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  if (routine == nullptr) {
    std::fputs("kernel32 has no CtrlRoutine\n", stderr);
    return 3;
  }
  verup::cli::EventLoop loop;
  bool terminated = false;
  {
    verup::cli::StopSignals signals(
        loop, [&](StopSignal signal) { terminated = signal == StopSignal::kTerminate; });
    const HANDLE thread = ::CreateThread(
        nullptr, 0, routine, reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0, nullptr);
    if (thread == nullptr) return 3;
    ::CloseHandle(thread);
    verup::cli::LoopTimer limit(loop);
    bool gave_up = false;
    limit.SetOnTimer([&] { gave_up = true; });
    limit.SetInterval(20000);
    loop.RunUntil([&] { return terminated || gave_up; });
    const std::string summary = std::string("summary: ") +
                                (terminated ? "stopped by the request" : "no request came") + "\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), summary.data(),
                static_cast<DWORD>(summary.size()), &written, nullptr);
  }
  return terminated ? 7 : 4;
}
