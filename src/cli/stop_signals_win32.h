// The console's control handler of the terminal program on Windows.
#pragma once

namespace verup::cli {

// The handler as the system calls it, on a thread of its own, for a console control event
// (CTRL_C_EVENT ...); a test calls it to deliver what a console cannot be made to send (a close).
int __stdcall OnConsoleControl(unsigned long event);

}  // namespace verup::cli
