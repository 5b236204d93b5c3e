// Another process for a test to hold a device or a lock, as another program would: it does one
// thing, reports whether that worked, and holds on until the test lets it go.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace verup::serial::testing {

class ChildProcess {
 public:
  using Millis = std::chrono::milliseconds;

  // `setup` runs in the child after every descriptor it inherited is closed except `keep`; it
  // must not start threads or rely on any lock held at the fork.
  explicit ChildProcess(
      const std::function<bool()>& setup = [] { return true; }, std::vector<int> keep = {}) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // The test's own descriptors (a pseudo-terminal's slave above all) must not count as the
      // child's holding them.
      keep.push_back(ready[1]);
      keep.push_back(release[0]);
      CloseAllBut(keep);
      const char status = setup() ? 'y' : 'n';
      (void)!::write(ready[1], &status, 1);
      char ignored;
      (void)!::read(release[0], &ignored, 1);  // returns once the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    ready_ = ready[0];
    release_ = release[1];
  }
  ~ChildProcess() {
    if (release_ >= 0) ::close(release_);
    if (ready_ >= 0) ::close(ready_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // What the setup returned; false as well when the child did not report within `limit`.
  bool Ready(Millis limit = Millis(10000)) {
    pollfd readable{ready_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(limit.count())) != 1) return false;
    char status = 0;
    return ::read(ready_, &status, 1) == 1 && status == 'y';
  }

  // Lets the child exit and reaps it; false when it had not ended within `limit` (it is killed).
  bool End(Millis limit = Millis(10000)) {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
      if (done == pid_ || done < 0) {
        pid_ = -1;
        return done > 0;
      }
      std::this_thread::sleep_for(Millis(2));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
  }

 private:
  static void CloseAllBut(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    unsigned first = 3;
    for (const int fd : keep) {
      if (fd < 0 || static_cast<unsigned>(fd) < first) continue;
      if (static_cast<unsigned>(fd) > first) ::close_range(first, static_cast<unsigned>(fd) - 1, 0);
      first = static_cast<unsigned>(fd) + 1;
    }
    ::close_range(first, ~0U, 0);
  }

  pid_t pid_ = -1;
  int ready_ = -1;
  int release_ = -1;
};

// The PID of a process that has ended and been reaped: no lock can belong to a live owner.
inline pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace verup::serial::testing
