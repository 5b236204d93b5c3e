// A real terminal for tests: a tmux server of the test's own, one window running a command; the
// test reads the screen as a person sees it and types keys.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"

namespace verup::testing {

class TmuxTerminal {
 public:
  // `socket`: the server's socket, a path of the test's own.
  TmuxTerminal(std::string tmux, std::string socket)
      : tmux_(std::move(tmux)), socket_(std::move(socket)) {}
  ~TmuxTerminal() { Tmux({"kill-server"}); }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // Runs `command` (by /bin/sh) in a window of `columns` × 60 characters.
  bool Start(const std::string& command, int columns = 160) {
    return Tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", "60", command})
               .exit_code == 0;
  }
  // Closes the terminal under the program, as closing its window does: the program gets SIGHUP
  // and its terminal is gone.
  void Close() { Tmux({"kill-server"}); }
  // The window's text with its history, trailing blanks removed.
  std::string Screen() { return Tmux({"capture-pane", "-p", "-S", "-200"}).out; }
  // Keys as tmux names them: "y", "Enter", "C-c".
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  // Waits until the screen satisfies `seen`, looking every 100 ms; false after `limit_ms`.
  bool WaitFor(const std::function<bool(const std::string&)>& seen, int limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (seen(Screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool WaitForText(const std::string& text, int limit_ms) {
    return WaitFor(
        [&](const std::string& screen) { return screen.find(text) != std::string::npos; },
        limit_ms);
  }

 private:
  ChildResult Tmux(std::vector<std::string> args) {
    // -u: the Japanese texts are drawn whatever the locale of the test.
    args.insert(args.begin(), {"-u", "-S", socket_});
    return RunChild(tmux_, args, {}, 10000);
  }

  std::string tmux_;
  std::string socket_;
};

}  // namespace verup::testing
