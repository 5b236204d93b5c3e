// Whether another process has a device open, found as fuser finds it: through /proc/<pid>/fd.
// Neither flock nor TIOCEXCL keeps out a program that opened the device first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "core/ports.h"

namespace verup::serial {

// A process other than this one with a descriptor on the file that `fd` refers to: for a
// character device any node of the same device, else the same file. Processes whose descriptors
// this one may not read are not seen. nullopt when there is none.
std::optional<pid_t> OtherProcessUsing(int fd);

// A process as a person knows it: "minicom (PID 1234)", or "PID 1234" when its name cannot be
// read (gone, or hidden from this process).
std::string DescribeProcess(pid_t pid);

// The command name of a process (/proc/<pid>/comm); empty when it cannot be read.
std::string ProcessName(pid_t pid);

// A refused opening of `device` for the user: the errno value and, when known, the process that
// holds the device, with its name.
verup::PortRefusal RefusalOf(const std::string& device, int error, pid_t holder = 0);

}  // namespace verup::serial
