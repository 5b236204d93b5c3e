// The host's end of a line model as a POSIX port's device: its waits sleep in ppoll() on the
// port's wake-up and on eventfds that the far side's bytes, CTS changes and loss signal.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/ports.h"
#include "sim/line_model.h"

namespace verup::sim {
namespace {

// The eventfd does not block, so the loop repeats only after an interrupted call.
void Signal(int fd) {
  const uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// One read takes the whole counter back to 0, so several signals cost the waiter one more look.
// With the counter at 0 the read fails with EAGAIN and the loop ends.
void Drain(int fd) {
  uint64_t count = 0;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

// The port's device while the line is open: every call goes to the line.
class LineModel::HostEnd : public serial::SerialDevice {
 public:
  // The line is open for this end already; its destructor closes it.
  explicit HostEnd(LineModel& line) : line_(line) {
    notify_input_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    notify_output_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (notify_input_ < 0 || notify_output_ < 0) {
      // A constructor that throws gets no destructor call, so whichever descriptor was created is
      // closed here; Open() closes the line.
      CloseFds();
      throw verup::EComPort("no eventfd for the line");
    }
    // Each direction has its own eventfd, since a wait drains the one it slept on and would
    // otherwise swallow the signal meant for a wait in the other direction.
    line_.SetHostListener([this] {
      Signal(notify_input_);
      Signal(notify_output_);
    });
  }
  ~HostEnd() override {
    // Removing the listener waits for one that is running, so it cannot signal a descriptor closed
    // below.
    line_.SetHostListener(nullptr);
    line_.CloseHost();
    CloseFds();
  }
  HostEnd(const HostEnd&) = delete;
  HostEnd& operator=(const HostEnd&) = delete;

  void Configure(int bps) override { line_.ConfigureHost(bps); }

  ssize_t Read(char* data, size_t count) override {
    const std::optional<size_t> n = line_.TakeInput(data, count);
    if (!n) return 0;  // hung up
    if (*n == 0) {
      errno = EAGAIN;
      return -1;
    }
    return static_cast<ssize_t>(*n);
  }

  ssize_t Write(const char* data, size_t count) override {
    const std::optional<size_t> n = line_.QueueOutput(data, count);
    if (!n) {
      errno = EIO;
      return -1;
    }
    if (*n == 0) {
      errno = EAGAIN;
      return -1;
    }
    return static_cast<ssize_t>(*n);
  }

  int Wait(const serial::DeviceWait& wait, serial::DeviceReady& ready) override;

  int OutputQueued(int& bytes) override {
    const HostView view = line_.ViewFromHost();
    if (view.queue_fails) {
      errno = EIO;
      return -1;
    }
    bytes = view.queued;
    return 0;
  }

  int ModemLines(int& lines) override {
    const std::optional<bool> cts = line_.HostCts();
    if (!cts) {
      errno = EIO;
      return -1;
    }
    lines = TIOCM_RTS | (*cts ? TIOCM_CTS : 0) | (line_.Dtr() ? TIOCM_DTR : 0);
    return 0;
  }

  int RaiseDtr() override {
    line_.SetDtr(true);
    return 0;
  }

  int Flush(int queue) override {
    line_.FlushHost(queue == TCIFLUSH || queue == TCIOFLUSH,
                    queue == TCOFLUSH || queue == TCIOFLUSH);
    return 0;
  }

  bool ModemWakes() const override { return true; }

 private:
  void CloseFds() {
    if (notify_input_ >= 0) ::close(notify_input_);
    if (notify_output_ >= 0) ::close(notify_output_);
  }

  LineModel& line_;
  int notify_input_ = -1;   // eventfd: a wait for input or CTS looks again
  int notify_output_ = -1;  // eventfd: a wait for room looks again
  uint64_t cts_seen_ = 0;   // changes of CTS already reported
};

// Looks at the line and returns the number of ready conditions, or 0 at the deadline; otherwise
// sleeps until the next known event or a signal and looks again.
int LineModel::HostEnd::Wait(const serial::DeviceWait& wait, serial::DeviceReady& ready) {
  const int64_t start = line_.NowNs();
  const int64_t deadline = wait.timeout ? start + wait.timeout->count() : kNever;
  const int notify = wait.output ? notify_output_ : notify_input_;
  for (;;) {
    const HostView view = line_.ViewFromHost();
    ready = serial::DeviceReady{};
    ready.hangup = view.vanished;
    ready.input = wait.input && view.input_ready > 0;
    ready.output = wait.output && view.room > 0;
    if (wait.modem && view.cts_changes != cts_seen_) {
      ready.modem = true;
      // Later waits compare against this count, so a change is reported once. It starts at 0, as
      // the line's own count does on opening.
      cts_seen_ = view.cts_changes;
    }
    const int count = int{ready.hangup} + int{ready.input} + int{ready.output} + int{ready.modem};
    if (count > 0 || view.now_ns >= deadline) {
      ++line_.wait_returns_;
      return count;
    }
    // Bytes and CTS changes become visible by the clock alone, with no signal at that moment, so
    // the sleep ends at the earliest time this wait cares about.
    int64_t next = deadline;
    if (wait.input) next = std::min(next, view.next_input_ns);
    if (wait.modem) next = std::min(next, view.next_cts_ns);
    if (wait.output) next = std::min(next, view.next_output_ns);

    pollfd fds[2] = {{notify, POLLIN, 0}, {wait.wake, POLLIN, 0}};
    timespec timeout{};
    timespec* limit = nullptr;
    if (next != kNever) {
      // The clock has moved on since the view was taken; a time already past becomes 0, as ppoll()
      // rejects a negative timeout. For 1.5 ms left, tv_sec is 0 and tv_nsec 1500000.
      const int64_t left = std::max<int64_t>(next - line_.NowNs(), 0);
      timeout.tv_sec = static_cast<time_t>(left / 1000000000);
      timeout.tv_nsec = static_cast<long>(left % 1000000000);
      limit = &timeout;
    }
    const int n = ::ppoll(fds, wait.wake >= 0 ? 2 : 1, limit, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Drained before the next look, so a signal that arrives during that look keeps the following
    // ppoll() from sleeping.
    if ((fds[0].revents & POLLIN) != 0) Drain(notify);
    if (wait.wake >= 0 && (fds[1].revents & POLLIN) != 0) {
      // A wake-up is returned alone and its descriptor is not read here; input and CTS changes
      // stay in the line for the next wait.
      ready = serial::DeviceReady{};
      ready.wake = true;
      ++line_.wait_returns_;
      return 1;
    }
  }
}

std::unique_ptr<serial::SerialDevice> LineModel::Open() {
  OpenHost();
  try {
    return std::make_unique<HostEnd>(*this);
  } catch (...) {
    CloseHost();
    throw;
  }
}

}  // namespace verup::sim
