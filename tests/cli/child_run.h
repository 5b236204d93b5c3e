// Runs a program of the project to its end with standard input from /dev/null and its output
// and error collected, within a time limit, for tests of the terminal program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace verup::testing {

struct ChildResult {
  int exit_code = -1;  // -1: killed at the time limit, or ended by a signal
  std::string out;
  std::string err;
};

// `env`: variables set (or replaced) for the child.
inline ChildResult RunChild(const std::string& program, std::vector<std::string> args,
                            const std::map<std::string, std::string>& env, int limit_ms) {
  // Goes back with exit_code still -1 when a pipe or the spawn fails.
  ChildResult result;
  int out[2];
  int err[2];
  // Close-on-exec drops the pipe's own descriptors in the child; the copies made by dup2 stay
  // open.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // An inherited variable that `env` also names is left out, so the child sees one entry for it.
    if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : env)
    environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers reach into the strings, so `environment` must not grow or change from here to
  // the spawn.
  for (auto& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  std::vector<char*> argv{path.data()};
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const bool spawned =
      posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  // The parent's write ends are closed next: while they stayed open, the reads below would never
  // see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned) {
    // One deadline covers the whole run: with a limit of 5000, output after 3000 ms leaves the
    // next poll 2000.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open_fds = 2;
    while (open_fds > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      // Checked before poll, which would take a negative timeout as no limit at all.
      if (left <= 0 || ::poll(fds, 2, static_cast<int>(left)) < 0) break;
      for (int i = 0; i < 2; ++i) {
        // A hang-up without data also sets revents; the read then returns 0 and ends this stream.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          into[i]->append(buffer, static_cast<size_t>(got));
        } else {
          // poll ignores a negative descriptor, so the other stream is waited for alone.
          fds[i].fd = -1;
          --open_fds;
        }
      }
    }
    // A stream still open means the time ran out or poll failed; killing the child keeps waitpid
    // from blocking on it.
    if (open_fds > 0) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (open_fds == 0 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  }
  ::close(out[0]);
  ::close(err[0]);
  return result;
}

}  // namespace verup::testing
