// The console's control handler of the terminal program on Windows.
#pragma once

namespace verup::cli {

// The handler as the system calls it, on a thread of its own, for a console control event
// (CTRL_C_EVENT ...). For a close, a log-off or a shut-down, while a StopSignals is there, it
// never returns (the process's exit ends it).
int __stdcall OnConsoleControl(unsigned long event);

}  // namespace verup::cli
