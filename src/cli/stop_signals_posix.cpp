// SIGINT and SIGTERM on Linux: the handler writes the signal's number to a pipe, which the loop
// watches.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cli/stop_signals.h"

namespace verup::cli {
namespace {

int g_write_fd = -1;

void OnSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(g_write_fd, &byte, 1);
  errno = saved;
}

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals(EventLoop& loop, std::function<void(StopSignal)> on_signal)
    : loop_(loop), on_signal_(std::move(on_signal)) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  read_ = serial::UniqueFd(fds[0]);
  write_ = serial::UniqueFd(fds[1]);
  g_write_fd = write_.Get();
  SetAction(SIGINT, OnSignal);
  SetAction(SIGTERM, OnSignal);
  SetAction(SIGPIPE, SIG_IGN);
  loop_.Watch(read_.Get(), [this] {
    for (const int signal : Take())
      on_signal_(signal == SIGINT ? StopSignal::kInterrupt : StopSignal::kTerminate);
  });
}

StopSignals::~StopSignals() {
  loop_.Unwatch(read_.Get());
  SetAction(SIGINT, SIG_DFL);
  SetAction(SIGTERM, SIG_DFL);
  SetAction(SIGPIPE, SIG_DFL);
  g_write_fd = -1;
}

std::vector<int> StopSignals::Take() {
  std::vector<int> signals;
  char bytes[16];
  for (;;) {
    const ssize_t got = ::read(read_.Get(), bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i)
      signals.push_back(static_cast<unsigned char>(bytes[i]));
  }
  return signals;
}

}  // namespace verup::cli
