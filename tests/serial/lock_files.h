// Reading and writing UUCP lock files the way other serial programs do.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace verup::serial::testing {

// "LCK.." and the last part of the device's path, in `lock_dir`.
inline std::string LockFileOf(const std::string& lock_dir, const std::string& device) {
  return lock_dir + "/LCK.." + device.substr(device.rfind('/') + 1);
}

// The usual content: the PID in ten columns and a newline.
inline std::string PaddedPid(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

inline void WriteWhole(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// nullopt when there is no such file.
inline std::optional<std::string> ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char chunk[256];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
    content.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  return content;
}

}  // namespace verup::serial::testing
