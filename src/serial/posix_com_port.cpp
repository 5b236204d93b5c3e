#include "serial/posix_com_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "serial/port_name.h"
#include "serial/port_users.h"

namespace verup::serial {
namespace {

constexpr int kLinePollMs = 10;  // CTS and the output queue have no wake-up of their own

verup::EComPort Failure(const std::string& what, int error) {
  return verup::EComPort(what + ": " + std::generic_category().message(error));
}

// Pseudo-terminals and other devices without modem lines answer the modem ioctls this way.
bool NoModemLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

void Configure(int fd, speed_t speed, const std::string& device) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    const int error = errno;  // taken before building the message can change it
    throw Failure(device + " is not a serial device", error);
  }
  ::cfmakeraw(&tio);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  tio.c_cflag |= CS8 | CLOCAL | CREAD | CRTSCTS;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
      ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int error = errno;
    throw Failure(device + " refuses the line settings", error);
  }
  // tcsetattr succeeds when any part was taken; the settings that matter must all hold.
  termios now{};
  if (::tcgetattr(fd, &now) != 0) {
    const int error = errno;
    throw Failure(device + " refuses the line settings", error);
  }
  if (::cfgetospeed(&now) != speed || (now.c_cflag & CSIZE) != CS8 ||
      (now.c_cflag & (PARENB | CSTOPB)) != 0 || (now.c_cflag & CRTSCTS) == 0) {
    throw verup::EComPort(device + " refuses the line settings");
  }
}

void DrainWake(int wake) {
  uint64_t count = 0;
  while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

PosixComPort::PosixComPort(UiDispatcher& ui, std::string lock_dir)
    : ui_(ui), lock_dir_(std::move(lock_dir)) {}

PosixComPort::~PosixComPort() {
  Close();
}

void PosixComPort::Open() {
  if (device_.Valid()) return;
  speed_t speed = B115200;
  if (bps_ == 38400) {
    speed = B38400;
  } else if (bps_ != 115200) {
    throw verup::EComPort("unsupported speed " + std::to_string(bps_));
  }
  const std::optional<std::string> path = ResolvePortDevice(port_name_);
  if (!path) throw verup::EComPort("no such port " + port_name_);
  const std::string device_name = port_name_ + " (" + *path + ")";
  // Released by its destructor when the opening fails.
  PortLock port_lock = PortLock::Acquire(*path, lock_dir_);

  UniqueFd device(::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!device.Valid()) {
    const int error = errno;
    throw Failure("cannot open " + device_name, error);
  }
  // TIOCEXCL keeps out other openers except root; the lock keeps out a second opener as root.
  if (::flock(device.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    throw Failure(device_name + " is in use", error);
  }
  // Neither keeps out a program that opened the device before us. Checked before anything of the
  // device is changed, so that the other program's line stays as it was.
  if (const std::optional<pid_t> user = OtherProcessUsing(device.Get())) {
    throw verup::EComPort(device_name + " is open in process " + std::to_string(*user));
  }
  if (::ioctl(device.Get(), TIOCEXCL) != 0) {
    const int error = errno;
    throw Failure(device_name + " is not a serial device", error);
  }

  try {
    Configure(device.Get(), speed, device_name);

    int dtr = TIOCM_DTR;
    if (::ioctl(device.Get(), TIOCMBIS, &dtr) != 0 && !NoModemLines(errno)) {
      const int error = errno;
      throw Failure(device_name + " cannot raise DTR", error);
    }
    int lines = 0;
    bool modem_lines = true;
    if (::ioctl(device.Get(), TIOCMGET, &lines) != 0) {
      if (!NoModemLines(errno)) {
        const int error = errno;
        throw Failure(device_name + " cannot read CTS", error);
      }
      modem_lines = false;
    }

    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake.Valid()) {
      const int error = errno;
      throw Failure("cannot watch " + device_name, error);
    }

    {
      std::lock_guard lock(mutex_);
      ++generation_;
      stop_ = false;
      batch_pending_ = false;
      watch_output_ = false;
      vanished_ = false;
      input_.clear();
    }
    // Without modem lines CTS counts as on, and says so once.
    const bool cts = modem_lines ? (lines & TIOCM_CTS) != 0 : true;
    try {
      watcher_ =
          std::thread(&PosixComPort::Watch, this, device.Get(), wake.Get(), bps_, modem_lines, cts);
    } catch (const std::system_error& e) {
      throw verup::EComPort("cannot watch " + device_name + ": " + e.what());
    }
    modem_lines_ = modem_lines;
    lock_ = std::move(port_lock);
    device_ = std::move(device);
    wake_ = std::move(wake);
  } catch (...) {
    // Another opener must not find the device still marked exclusive.
    ::ioctl(device.Get(), TIOCNXCL);
    throw;
  }
}

void PosixComPort::Close() {
  if (!device_.Valid()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    ++generation_;  // a batch already handed over is dropped
    batch_pending_ = false;
  }
  handled_.notify_all();
  WakeWatcher();
  if (watcher_.joinable()) watcher_.join();
  // Output still queued is cancelled rather than waited for.
  ::tcflush(device_.Get(), TCOFLUSH);
  ::ioctl(device_.Get(), TIOCNXCL);
  device_.Reset();
  lock_.Release();
  wake_.Reset();
  modem_lines_ = false;
  std::lock_guard lock(mutex_);
  input_.clear();
  watch_output_ = false;
  vanished_ = false;
}

int PosixComPort::Write(const char* data, int count) {
  if (!device_.Valid()) throw verup::EComPort("port " + port_name_ + " is not open");
  {
    std::lock_guard lock(mutex_);
    if (vanished_) throw verup::EComPort("port " + port_name_ + " is gone");
  }
  if (count <= 0) return 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(100LL * count + 1000);
  const int fd = device_.Get();
  int written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd, data + written, static_cast<size_t>(count - written));
    if (n > 0) {
      written += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      const int error = errno;
      throw Failure("write to " + port_name_ + " failed", error);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;  // CTS held off too long: fewer bytes written
    pollfd room{fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0 && errno != EINTR) {
      const int error = errno;
      throw Failure("write to " + port_name_ + " failed", error);
    }
    if (ready > 0 && (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      throw verup::EComPort("port " + port_name_ + " is gone");
    }
  }
  if (written > 0) {
    {
      std::lock_guard lock(mutex_);
      watch_output_ = true;
    }
    WakeWatcher();
  }
  return written;
}

int PosixComPort::Read(char* data, int count) {
  if (count <= 0) return 0;
  size_t taken = 0;
  bool was_full = false;
  {
    std::lock_guard lock(mutex_);
    was_full = input_.size() >= static_cast<size_t>(kInputLimit);
    taken = std::min(static_cast<size_t>(count), input_.size());
    std::memcpy(data, input_.data(), taken);
    input_.erase(0, taken);
  }
  if (was_full && taken > 0) WakeWatcher();  // it stopped reading the device
  return static_cast<int>(taken);
}

void PosixComPort::ClearBuffer(bool input, bool output) {
  if (!device_.Valid()) return;
  const int fd = device_.Get();
  if (input) {
    if (::tcflush(fd, TCIFLUSH) != 0) {
      const int error = errno;
      throw Failure("purge of " + port_name_ + " failed", error);
    }
    bool was_full = false;
    {
      std::lock_guard lock(mutex_);
      was_full = input_.size() >= static_cast<size_t>(kInputLimit);
      input_.clear();
    }
    if (was_full) WakeWatcher();
  }
  if (output && ::tcflush(fd, TCOFLUSH) != 0) {
    const int error = errno;
    throw Failure("purge of " + port_name_ + " failed", error);
  }
}

unsigned PosixComPort::StateFlags() {
  if (!device_.Valid() || !modem_lines_) return 0;
  int lines = 0;
  int queued = 0;
  if (::ioctl(device_.Get(), TIOCMGET, &lines) != 0) return 0;
  if (::ioctl(device_.Get(), TIOCOUTQ, &queued) != 0) return 0;
  return (lines & TIOCM_CTS) == 0 && queued > 0 ? verup::fCtlHold : 0u;
}

void PosixComPort::Watch(int device, int wake, int bps, bool modem_lines, bool cts) {
  bool announce_cts = !modem_lines;
  for (;;) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {device, 0, 0}};
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      // A full input buffer leaves the bytes in the driver, whose RTS then holds the sender.
      if (input_.size() < static_cast<size_t>(kInputLimit)) fds[1].events = POLLIN;
    }
    const int timeout = announce_cts ? 0 : PollTimeoutMs(device, bps, modem_lines);
    if (::poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    if ((fds[0].revents & POLLIN) != 0) DrainWake(wake);

    Batch batch;
    if (announce_cts) {
      batch.cts = true;
      announce_cts = false;
    }
    if (!Receive(device, fds[1].revents, batch)) break;
    CheckTransmitQueue(device, batch);
    if (modem_lines && !CheckCts(device, cts, batch)) break;
    if (!batch.Empty()) Deliver(batch);
  }
  // The device is gone (unplugged, or the other end of a pseudo-terminal closed): no more events.
  std::lock_guard lock(mutex_);
  vanished_ = true;
}

bool PosixComPort::Receive(int device, short revents, Batch& batch) {
  if ((revents & POLLIN) != 0) {
    size_t room = 0;
    {
      std::lock_guard lock(mutex_);
      room = static_cast<size_t>(kInputLimit) - std::min(input_.size(), size_t{kInputLimit});
    }
    char chunk[kReadChunk];
    const ssize_t n = ::read(device, chunk, std::min(room, sizeof chunk));
    if (n > 0) {
      // termios cannot drop NUL bytes; the session must never see them.
      char* const end = std::remove(chunk, chunk + n, '\0');
      if (end != chunk) {
        std::lock_guard lock(mutex_);
        input_.append(chunk, end);
        batch.rx_char = true;
      }
      return true;
    }
    if (n == 0) return false;  // hung up
    return errno == EAGAIN || errno == EINTR;
  }
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void PosixComPort::CheckTransmitQueue(int device, Batch& batch) {
  std::lock_guard lock(mutex_);
  if (!watch_output_) return;
  int queued = 0;
  if (::ioctl(device, TIOCOUTQ, &queued) != 0 || queued <= 0) {
    watch_output_ = false;
    batch.tx_empty = true;
  }
}

bool PosixComPort::CheckCts(int device, bool& cts, Batch& batch) {
  int lines = 0;
  if (::ioctl(device, TIOCMGET, &lines) != 0) return errno == EINTR;
  const bool now = (lines & TIOCM_CTS) != 0;
  if (now != cts) {
    cts = now;
    batch.cts = now;
  }
  return true;
}

int PosixComPort::PollTimeoutMs(int device, int bps, bool modem_lines) {
  int timeout = modem_lines ? kLinePollMs : -1;
  std::lock_guard lock(mutex_);
  if (!watch_output_) return timeout;
  // Look again about when the queued bytes should have gone out (10 bit times a byte).
  int queued = 0;
  if (::ioctl(device, TIOCOUTQ, &queued) != 0 || queued <= 0) return 0;
  const long long estimate = 10LL * 1000 * queued / bps + 1;
  return static_cast<int>(std::min<long long>(estimate, kLinePollMs));
}

void PosixComPort::Deliver(const Batch& batch) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    batch_pending_ = true;
    generation = generation_;
  }
  std::weak_ptr<PosixComPort*> self = self_;
  ui_.Post([self, generation, batch] {
    PosixComPort* port = nullptr;
    if (auto alive = self.lock()) port = *alive;
    if (port != nullptr) port->RunBatch(generation, batch, self);
  });
  std::unique_lock lock(mutex_);
  handled_.wait(lock, [this] { return stop_ || !batch_pending_; });
}

void PosixComPort::RunBatch(uint64_t generation, const Batch& batch,
                            const std::weak_ptr<PosixComPort*>& self) {
  // A handler may close, reopen or even destroy the port; then the rest of the batch is void.
  const auto still_current = [&] { return !self.expired() && Current(generation); };
  if (!Current(generation)) return;
  if (batch.rx_char && events_.OnRxChar) {
    size_t held = 0;
    {
      std::lock_guard lock(mutex_);
      held = input_.size();
    }
    if (held > 0) {
      const auto handler = events_.OnRxChar;
      handler(static_cast<int>(held));
      if (!still_current()) return;
    }
  }
  if (batch.tx_empty && events_.OnTxEmpty) {
    const auto handler = events_.OnTxEmpty;
    handler();
    if (!still_current()) return;
  }
  if (batch.cts && events_.OnCTSChange) {
    const auto handler = events_.OnCTSChange;
    handler(*batch.cts);
    if (!still_current()) return;
  }
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    batch_pending_ = false;
  }
  handled_.notify_all();
}

bool PosixComPort::Current(uint64_t generation) {
  std::lock_guard lock(mutex_);
  return generation == generation_;
}

void PosixComPort::WakeWatcher() {
  const uint64_t one = 1;
  if (wake_.Valid()) {
    while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace verup::serial
