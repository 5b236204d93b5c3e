// How many descriptors and threads this process has: an open that fails must leave neither.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace verup::serial::testing {

inline size_t CountEntries(const char* directory) {
  size_t count = 0;
  if (DIR* dir = ::opendir(directory)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

inline size_t OpenFdCount() {
  return CountEntries("/proc/self/fd");
}
inline size_t ThreadCount() {
  return CountEntries("/proc/self/task");
}

}  // namespace verup::serial::testing
