// A pipe as descriptors, on Linux and on Windows (the runtime's descriptors over a Windows pipe),
// for a Console to write into and a Prompter to read from.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <string>
#include <string_view>

namespace verup::testing {

class TestPipe {
 public:
  TestPipe() {
#ifdef _WIN32
    ok_ = ::_pipe(fds_, 1 << 16, _O_BINARY) == 0;
#else
    ok_ = ::pipe(fds_) == 0;
#endif
  }
  ~TestPipe() {
    // The writing end first: a Windows reading thread still blocked on the pipe sees its end.
    CloseWrite();
    Close(fds_[0]);
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;

  bool Ok() const {
    return ok_;
  }
  int ReadFd() const {
    return fds_[0];
  }
  int WriteFd() const {
    return fds_[1];
  }

  // All of `bytes`, as they are; false when the pipe took less.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
      const int written = ::_write(fds_[1], bytes.data(), static_cast<unsigned>(bytes.size()));
#else
      const ssize_t written = ::write(fds_[1], bytes.data(), bytes.size());
#endif
      if (written <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
  }

  // What can be read without waiting.
  std::string TakeAvailable() {
    std::string text;
    char buffer[4096];
    for (;;) {
#ifdef _WIN32
      DWORD available = 0;
      const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fds_[0]));
      if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
        break;
      }
      const int got = ::_read(fds_[0], buffer, sizeof buffer);
#else
      pollfd ready{fds_[0], POLLIN, 0};
      if (::poll(&ready, 1, 0) != 1) break;
      const ssize_t got = ::read(fds_[0], buffer, sizeof buffer);
#endif
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }

  void CloseWrite() {
    Close(fds_[1]);
  }

 private:
  static void Close(int& fd) {
    if (fd < 0) return;
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
    fd = -1;
  }

  bool ok_ = false;
  int fds_[2] = {-1, -1};
};

}  // namespace verup::testing
