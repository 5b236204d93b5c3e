// SIGINT, SIGQUIT, SIGTERM and SIGHUP on Linux: the handler writes the signal's number to a pipe,
// which the loop watches.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "cli/stop_signals.h"
#include "serial/unique_fd.h"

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

constexpr int kCaught[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

StopSignal StopSignalOf(int signal) {
  switch (signal) {
    case SIGINT:
    case SIGQUIT:  // Ctrl+\ at the terminal: asked about as Ctrl+C is, not a core dump
      return StopSignal::kInterrupt;
    case SIGHUP:
      return StopSignal::kHangup;
    default:
      return StopSignal::kTerminate;
  }
}

}  // namespace

// The pipe from the signal handler to the loop.
struct StopSignals::Link {
  Link(EventLoop& event_loop, std::function<void(StopSignal)> handler)
      : loop(event_loop), on_signal(std::move(handler)) {}
  // The signals that arrived since the last call, in order.
  std::vector<int> Take();

  EventLoop& loop;
  std::function<void(StopSignal)> on_signal;
  serial::UniqueFd read;
  serial::UniqueFd write;
};

StopSignals::StopSignals(EventLoop& loop, std::function<void(StopSignal)> on_signal)
    : link_(std::make_shared<Link>(loop, std::move(on_signal))) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  link_->read = serial::UniqueFd(fds[0]);
  link_->write = serial::UniqueFd(fds[1]);
  g_write_fd = link_->write.Get();
  for (const int signal : kCaught)
    SetAction(signal, OnSignal);
  SetAction(SIGPIPE, SIG_IGN);
  Link* const link = link_.get();
  loop.Watch(link->read.Get(), [link] {
    for (const int signal : link->Take())
      link->on_signal(StopSignalOf(signal));
  });
}

StopSignals::~StopSignals() {
  link_->loop.Unwatch(link_->read.Get());
  for (const int signal : kCaught)
    SetAction(signal, SIG_DFL);
  SetAction(SIGPIPE, SIG_DFL);
  g_write_fd = -1;
}

std::vector<int> StopSignals::Link::Take() {
  std::vector<int> signals;
  char bytes[16];
  for (;;) {
    const ssize_t got = ::read(read.Get(), bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i)
      signals.push_back(static_cast<unsigned char>(bytes[i]));
  }
  return signals;
}

}  // namespace verup::cli
