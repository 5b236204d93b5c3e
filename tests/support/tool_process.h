// A tool of the project run as a child process whose standard output is a pipe, for tests that
// drive the simulator's command-line tool.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace verup::testing {

// Generous bounds that only turn a hang into a failure.
inline constexpr int kToolReadLimitMs = 10000;

// The tool as a child process whose standard output is a pipe.
class ToolProcess {
 public:
  // `stderr_path`: a file for the tool's standard error instead of the test's.
  ToolProcess(const std::string& program_path, std::vector<std::string> args,
              const std::string& stderr_path = "") {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!stderr_path.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = program_path;
    std::vector<char*> argv{program.data()};
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
  }
  ~ToolProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // The first line the tool prints, without its LF; what came within kToolReadLimitMs.
  std::string FirstLine() {
    std::string line;
    char c;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolReadLimitMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{stdout_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0 ||
          ::read(stdout_, &c, 1) != 1 || c == '\n') {
        break;
      }
      line += c;
    }
    return line;
  }
  // Waits for the process to end (sending `signal` first, unless 0); its exit status, or -1.
  int Finish(int signal) {
    if (pid_ <= 0) return -1;
    if (signal != 0) ::kill(pid_, signal);
    int status = 0;
    for (int i = 0; i < kToolReadLimitMs / 10; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10000);
    }
    return -1;
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
};

}  // namespace verup::testing
