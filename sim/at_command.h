// The command-mode side of the adapter that does not depend on its state: which basic commands
// change the echo, quiet and verbose modes, and how result codes are framed in those modes.
#pragma once

#include <string>
#include <string_view>

namespace verup::sim {

struct CommandModes {
  bool echo = true;     // E1: received command bytes are echoed
  bool quiet = false;   // Q1: no result codes
  bool verbose = true;  // V1: result codes as words framed by CR LF; V0: digits followed by CR
};

// Applies a line of basic commands ("AT" followed by E, Q and V with 0 or 1, X with 0 to 4, \Q
// with 0 to 3, in any order and number). Returns false, changing nothing, when the line holds
// anything else.
bool ApplyBasicCommands(std::string_view text, CommandModes& modes);

// Applies the E, Q and V settings found among the commands of any "AT" line (a settings line such
// as "ATE0X4Q0V1&C1S0=000"), skipping the commands it does not know. Returns false, changing
// nothing, when the line does not start with "AT".
bool ApplySettingsLine(std::string_view text, CommandModes& modes);

// How command mode takes a line that is none of the dialogue's own commands.
enum class LineVerdict {
  NoAnswer,  // no "AT" at its start: not a command at all
  Accepted,  // every command on it is one the adapter knows, with a value in range
  Refused,   // a command the adapter does not know, or a value out of range: "ERROR"
};
LineVerdict JudgeCommandLine(std::string_view text);

// The result code "OK" (ok) or "ERROR" as the modes frame it: CR LF word CR LF when verbose, the
// digit 0 or 4 followed by CR otherwise, nothing when quiet.
std::string ResultCode(bool ok, const CommandModes& modes);

}  // namespace verup::sim
