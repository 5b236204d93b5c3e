#include "serial/modem_line_wait.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

namespace verup::serial {
namespace {

// Ends a blocked TIOCMIWAIT with EINTR: the handler does nothing, and is installed without
// SA_RESTART so that the ioctl is not restarted. A real-time signal that neither the C library
// nor Qt uses.
int WakeSignal() {
  static const int signal = [] {
    const int number = SIGRTMIN + 6;
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(number, &action, nullptr);
    return number;
  }();
  return signal;
}

}  // namespace

ModemLineWait::ModemLineWait(int fd) : ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!ready_.Valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
  WakeSignal();
  thread_ = std::thread(&ModemLineWait::Run, this, fd);
  handle_ = thread_.native_handle();
}

ModemLineWait::~ModemLineWait() {
  stop_ = true;
  std::unique_lock lock(mutex_);
  // The signal may come just before the thread enters the ioctl: it is sent again until the
  // thread has left.
  while (running_) {
    ::pthread_kill(handle_, WakeSignal());
    ended_.wait_for(lock, std::chrono::milliseconds(5));
  }
  lock.unlock();
  thread_.join();
}

void ModemLineWait::Drain() {
  uint64_t count = 0;
  while (::read(ready_.Get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void ModemLineWait::Signal() {
  const uint64_t one = 1;
  while (::write(ready_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void ModemLineWait::Run(int fd) {
  // The creator may block signals for threads of its own making; this one must take its wake-up.
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, WakeSignal());
  ::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  while (!stop_) {
    if (::ioctl(fd, TIOCMIWAIT, TIOCM_CTS) == 0) {
      Signal();
      continue;
    }
    if (errno == EINTR) continue;
    failure_ = errno;
    Signal();
    break;
  }
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  ended_.notify_all();
}

}  // namespace verup::serial
