// The terminal program: its command line, the one-update-per-user lock, and the session
// (TMain_Form) on the serial port behind terminal views, run on its own event loop.
#pragma once

#include <string>
#include <vector>

namespace verup::cli {

// Runs verup-cli with `args` (without the program name) on standard input, output and error;
// the exit code.
int RunCli(const std::vector<std::string>& args);

}  // namespace verup::cli
