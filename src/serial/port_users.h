// Whether another process has a device open, found as fuser finds it: through /proc/<pid>/fd.
// Neither flock nor TIOCEXCL keeps out a program that opened the device first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace verup::serial {

// A process other than this one with a descriptor on the file that `fd` refers to: for a
// character device any node of the same device, else the same file. Processes whose descriptors
// this one may not read are not seen. nullopt when there is none.
std::optional<pid_t> OtherProcessUsing(int fd);

// A process as a person knows it: "minicom (PID 1234)", or "PID 1234" when its name cannot be
// read (gone, or hidden from this process).
std::string DescribeProcess(pid_t pid);

}  // namespace verup::serial
