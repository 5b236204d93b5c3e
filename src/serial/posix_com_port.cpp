#include "serial/posix_com_port.h"

#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "serial/tty_device.h"

namespace verup::serial {
namespace {

// Without a wake-up of their own, the modem lines are looked at this often.
constexpr auto kLinePoll = std::chrono::milliseconds(10);
// With one, they are looked at this often while CTS is off (a rise may slip past the wait).
constexpr auto kCtsOffLook = std::chrono::milliseconds(1000);
// How late the watcher's timed waits may end.
constexpr unsigned long kWatcherTimerSlackNs = 1000;

std::string SystemWords(const std::string& what, int error) {
  return what + ": " + std::generic_category().message(error);
}

verup::EComPort Failure(const std::string& what, int error) {
  return verup::EComPort(SystemWords(what, error));
}

// Pseudo-terminals and other devices without modem lines answer the modem ioctls this way.
bool NoModemLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

void DrainWake(int wake) {
  uint64_t count = 0;
  while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PosixComPort::PosixComPort(UiDispatcher& ui, std::string lock_dir)
    : PosixComPort(ui, ClaimingOpener([lock_dir = std::move(lock_dir)](const std::string& port_name,
                                                                       PortClaim& claim) {
                     return TtyDevice::Open(port_name, lock_dir, &claim);
                   })) {}

PosixComPort::PosixComPort(UiDispatcher& ui, DeviceOpener open_device)
    : PosixComPort(ui, ClaimingOpener([open_device = std::move(open_device)](
                                          const std::string& port_name, PortClaim&) {
                     return open_device(port_name);
                   })) {}

PosixComPort::PosixComPort(UiDispatcher& ui, ClaimingOpener open_device)
    : WatchedComPort(ui), open_device_(std::move(open_device)) {}

PosixComPort::~PosixComPort() {
  Close();
}

void PosixComPort::Open() {
  if (device_) return;
  // A first opening that fails leaves no claim behind; a reopen's failure keeps it.
  const bool claimed = claim_.identity.has_value() || !claim_.lock.File().empty();
  try {
    OpenDevice();
  } catch (...) {
    if (!claimed) claim_.End();
    throw;
  }
}

void PosixComPort::OpenDevice() {
  if (BaudRate() != 38400 && BaudRate() != 115200) {
    throw verup::EComPort("unsupported speed " + std::to_string(BaudRate()));
  }
  open_note_.clear();
  // Closed again by its destructor when the opening fails.
  std::unique_ptr<SerialDevice> device = open_device_(PortName(), claim_);
  device->Configure(BaudRate());

  if (device->RaiseDtr() != 0 && !NoModemLines(errno)) {
    const int error = errno;
    throw Failure(PortName() + " cannot raise DTR", error);
  }
  int lines = 0;
  bool modem_lines = true;
  if (device->ModemLines(lines) != 0) {
    if (!NoModemLines(errno)) {
      const int error = errno;
      throw Failure(PortName() + " cannot read CTS", error);
    }
    modem_lines = false;
  }

  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.Valid()) {
    const int error = errno;
    throw Failure("cannot watch " + PortName(), error);
  }

  OpenHandOff();
  // Without modem lines CTS counts as on, and says so once.
  const bool cts = modem_lines ? (lines & TIOCM_CTS) != 0 : true;
  try {
    watcher_ = std::thread(&PosixComPort::Watch, this, device.get(), wake.Get(), BaudRate(),
                           modem_lines, cts);
  } catch (const std::system_error& e) {
    throw verup::EComPort("cannot watch " + PortName() + ": " + e.what());
  }
  modem_lines_ = modem_lines;
  device_ = std::move(device);
  wake_ = std::move(wake);
  open_note_ = std::exchange(claim_.note, std::string());
}

void PosixComPort::Close() {
  CloseDevice();
  claim_.End();
}

void PosixComPort::CloseKeepingClaim() {
  CloseDevice();
}

void PosixComPort::CloseDevice() {
  if (!device_) return;
  StopHandOff();
  WakeWatcher();
  if (watcher_.joinable()) watcher_.join();
  // Output still queued is cancelled rather than waited for.
  device_->Flush(TCOFLUSH);
  device_.reset();
  wake_.Reset();
  modem_lines_ = false;
  ClearHandOff();
}

int PosixComPort::Write(const char* data, int count) {
  CheckWritable();
  if (count <= 0) return 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(100LL * count + 1000);
  int written = 0;
  while (written < count) {
    const ssize_t n = device_->Write(data + written, static_cast<size_t>(count - written));
    if (n > 0) {
      written += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      const int error = errno;
      throw Failure("write to " + PortName() + " failed", error);
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;  // CTS held off too long: fewer bytes written
    DeviceWait room;
    room.output = true;
    room.timeout = std::chrono::duration_cast<Nanos>(left);
    DeviceReady ready;
    if (device_->Wait(room, ready) < 0 && errno != EINTR) {
      const int error = errno;
      throw Failure("write to " + PortName() + " failed", error);
    }
    if (ready.hangup) throw verup::EComPort("port " + PortName() + " is gone");
  }
  if (written > 0) OutputWritten();
  return written;
}

void PosixComPort::ClearBuffer(bool input, bool output) {
  if (!device_) return;
  if (input) {
    if (device_->Flush(TCIFLUSH) != 0) {
      const int error = errno;
      throw Failure("purge of " + PortName() + " failed", error);
    }
    DropInput();
  }
  if (output && device_->Flush(TCOFLUSH) != 0) {
    const int error = errno;
    throw Failure("purge of " + PortName() + " failed", error);
  }
}

unsigned PosixComPort::StateFlags() {
  if (!device_ || !modem_lines_) return 0;
  int lines = 0;
  int queued = 0;
  if (device_->ModemLines(lines) != 0) return 0;
  if (device_->OutputQueued(queued) != 0) return 0;
  return (lines & TIOCM_CTS) == 0 && queued > 0 ? verup::fCtlHold : 0u;
}

std::optional<bool> PosixComPort::LineCts() {
  if (!device_) return std::nullopt;
  if (!modem_lines_) return true;  // as the opening announced
  int lines = 0;
  if (device_->ModemLines(lines) != 0) return std::nullopt;
  return (lines & TIOCM_CTS) != 0;
}

void PosixComPort::Watch(SerialDevice* device, int wake, int bps, bool modem_lines, bool cts) {
  // The wait for the output queue's end is timed to the microsecond; the default slack of a
  // timed wait (50 us) would add half a byte time at 115200 to every block's hand-off.
  ::prctl(PR_SET_TIMERSLACK, kWatcherTimerSlackNs);
  bool announce_cts = !modem_lines;
  OutputDrainEstimate drain;
  std::string lost;  // why the device is gone, once it is
  for (;;) {
    // Asked each time: a driver may refuse to wait for CTS only once asked to.
    const bool modem_wakes = modem_lines && device->ModemWakes();
    DeviceWait wait;
    wait.wake = wake;
    wait.modem = modem_wakes;
    if (Stopping()) return;
    // A full input buffer leaves the bytes in the driver, whose RTS then holds the sender.
    wait.input = InputRoom() > 0;
    wait.timeout =
        announce_cts ? Nanos(0)
                     : NextLook(*device, bps, modem_lines, modem_wakes, modem_lines && !cts, drain);
    DeviceReady ready;
    if (device->Wait(wait, ready) < 0) {
      if (errno == EINTR) continue;
      lost = SystemWords("wait", errno);
      break;
    }
    if (Stopping()) return;
    if (ready.wake) {
      DrainWake(wake);
      drain.Reset();  // a write may have added to the output
    }

    Batch batch;
    if (announce_cts) {
      batch.cts = true;
      announce_cts = false;
    }
    // While CTS is off the lines are looked at on every wake-up: a rise that slipped past the wait
    // for changes must not hold the output for long.
    const bool look_at_lines = modem_lines && (!modem_wakes || ready.modem || !cts);
    // Once the device is gone every call may fail, in any order: whichever meets the loss first
    // ends the watch, and what was gathered before it is still delivered.
    if (!Receive(*device, ready, batch, lost) || !CheckTransmitQueue(*device, batch, lost) ||
        (look_at_lines && !CheckCts(*device, cts, batch, lost))) {
      // Marked first: a handler of the gathered events must find its writes refused.
      MarkGone(lost);
      if (!batch.Empty()) Deliver(batch);
      break;
    }
    if (!batch.Empty()) Deliver(batch);
  }
  // The device is gone (unplugged, or the other end of a pseudo-terminal closed).
  ReportGone(lost);
}

bool PosixComPort::Receive(SerialDevice& device, const DeviceReady& ready, Batch& batch,
                           std::string& lost) {
  if (ready.input) {
    const size_t room = InputRoom();
    char chunk[kReadChunk];
    const ssize_t n = device.Read(chunk, std::min(room, sizeof chunk));
    if (n > 0) {
      Received(chunk, static_cast<size_t>(n), batch);
      return true;
    }
    if (n == 0) {
      lost = "hung up";
      return false;
    }
    if (errno == EAGAIN || errno == EINTR) return true;
    lost = SystemWords("read", errno);
    return false;
  }
  if (ready.hangup) lost = "hung up";
  return !ready.hangup;
}

bool PosixComPort::CheckTransmitQueue(SerialDevice& device, Batch& batch, std::string& lost) {
  int error = 0;
  CheckOutputDrained(
      [&device, &error] {
        int queued = 0;
        if (device.OutputQueued(queued) == 0) return queued <= 0;
        // A device that keeps no count has nothing queued to wait for; a count that fails
        // otherwise says nothing of the output, which is not taken for gone out.
        if (NoModemLines(errno)) return true;
        error = errno;
        return false;
      },
      batch);
  if (error == 0 || error == EINTR) return true;
  lost = SystemWords("TIOCOUTQ", error);
  return false;
}

bool PosixComPort::CheckCts(SerialDevice& device, bool& cts, Batch& batch, std::string& lost) {
  int lines = 0;
  if (device.ModemLines(lines) != 0) {
    if (errno == EINTR) return true;
    lost = SystemWords("TIOCMGET", errno);
    return false;
  }
  const bool now = (lines & TIOCM_CTS) != 0;
  if (now != cts) {
    cts = now;
    batch.cts = now;
  }
  return true;
}

std::optional<PosixComPort::Nanos> PosixComPort::NextLook(SerialDevice& device, int bps,
                                                          bool modem_lines, bool modem_wakes,
                                                          bool cts_off,
                                                          OutputDrainEstimate& drain) {
  std::optional<Nanos> look;
  if (modem_lines && !modem_wakes) look = kLinePoll;
  // A rise of CTS that came just as the wait for changes began is not reported by it: while CTS
  // is off the lines are looked at now and then all the same.
  if (modem_wakes && cts_off) look = kCtsOffLook;
  // Held output drains only after CTS rises, and the rise wakes the watcher; an end estimated
  // before the hold is void.
  if (!OutputAwaited() || cts_off) {
    drain.Reset();
    return look;
  }
  int queued = 0;
  if (device.OutputQueued(queued) != 0 || queued <= 0) return Nanos(0);
  // Transmit-empty as soon as the queue is empty, so that the next block is handed over before
  // the line idles: wake when the queued bytes are due to have left, to the microsecond, and look
  // again briefly while the driver still counts some.
  const Nanos due(drain.NextWaitNs(SteadyNs(), queued, bps));
  return look ? std::min(*look, due) : due;
}

void PosixComPort::WakeWatcher() {
  const uint64_t one = 1;
  if (wake_.Valid()) {
    while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace verup::serial
