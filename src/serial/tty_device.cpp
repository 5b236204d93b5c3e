#include "serial/tty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "core/ports.h"
#include "serial/port_name.h"
#include "serial/port_users.h"

namespace verup::serial {
namespace {

verup::EComPort Failure(const std::string& what, int error) {
  return verup::EComPort(what + ": " + std::generic_category().message(error));
}

// An opening refused: the message in the system's words, the device and the reason for a person.
verup::EComPort Refused(const std::string& what, const std::string& path, int error) {
  return verup::EComPort(what + ": " + std::generic_category().message(error),
                         RefusalOf(path, error));
}

}  // namespace

std::unique_ptr<SerialDevice> TtyDevice::Open(const std::string& port_name,
                                              const std::string& lock_dir, PortClaim* claim) {
  const std::optional<std::string> path = ResolvePortDevice(port_name);
  if (!path) throw verup::EComPort("no such port " + port_name, verup::PortRefusal{});
  return OpenDevice(*path, port_name + " (" + *path + ")", lock_dir, claim);
}

std::unique_ptr<SerialDevice> TtyDevice::OpenPath(const std::string& path,
                                                  const std::string& lock_dir, PortClaim* claim) {
  return OpenDevice(path, path, lock_dir, claim);
}

std::unique_ptr<SerialDevice> TtyDevice::OpenDevice(const std::string& path,
                                                    const std::string& device_name,
                                                    const std::string& lock_dir, PortClaim* claim) {
  const auto another_device = [&](const DeviceIdentity& found) {
    return verup::EPortNotOurs(device_name + " leads to another device (" + found.Describe() +
                                   ") than the one opened first (" + claim->identity->Describe() +
                                   ")",
                               std::string());
  };
  // Looked at before the device is opened: opening another device would already move its lines.
  // No device at all (an adapter that is restarting on USB) is left to the opening to refuse.
  std::optional<DeviceIdentity> identity;
  if (claim) {
    identity = IdentifyDevice(path, claim->roots);
    if (claim->identity && identity && identity != claim->identity) {
      throw another_device(*identity);
    }
  }
  // Released by its destructor when the opening fails. A claim's lock is kept; it is taken anew
  // only when it was lost, or none could be written before.
  PortLock port_lock;
  const bool lock_needed = claim == nullptr || !claim->lock.Intact();
  // A lost lock is let go first: its file, if any, is no longer ours to remove.
  if (claim && lock_needed) claim->lock.Release();
  if (lock_needed) port_lock = PortLock::Acquire(path, lock_dir);

  UniqueFd device(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!device.Valid()) {
    const int error = errno;
    throw Refused("cannot open " + device_name, path, error);
  }
  struct stat opened {};
  // A file that is no device at all is no serial port, whatever else is said of it.
  if (::fstat(device.Get(), &opened) == 0 && !S_ISCHR(opened.st_mode)) {
    throw Refused(device_name + " is not a serial device", path, ENOTTY);
  }
  if (claim) {
    // The device may have come, or the name changed, between the look and the opening.
    if (!identity) identity = IdentifyDevice(path, claim->roots);
    if (!identity || ::fstat(device.Get(), &opened) != 0 || opened.st_rdev != identity->device) {
      throw verup::EPortNotOurs(device_name + " changed while it was opened", std::string());
    }
    if (claim->identity && identity != claim->identity) throw another_device(*identity);
  }
  // TIOCEXCL keeps out other openers except root; the lock keeps out a second opener as root.
  if (::flock(device.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const std::optional<pid_t> user = OtherProcessUsing(device.Get());
    const std::string holder = user ? DescribeProcess(*user) : std::string();
    // Another opener holds the device's lock: in use, whatever flock's own error says.
    throw verup::EPortNotOurs(device_name + " is in use" +
                                  (user ? " by " + holder : std::string()) + ": " +
                                  std::generic_category().message(error),
                              holder, RefusalOf(path, EBUSY, user ? *user : 0));
  }
  // Neither keeps out a program that opened the device before us. Checked before anything of the
  // device is changed, so that the other program's line stays as it was.
  if (const std::optional<pid_t> user = OtherProcessUsing(device.Get())) {
    throw verup::EPortNotOurs(device_name + " is open in " + DescribeProcess(*user),
                              DescribeProcess(*user), RefusalOf(path, EBUSY, *user));
  }
  if (::ioctl(device.Get(), TIOCEXCL) != 0) {
    const int error = errno;
    throw Refused(device_name + " is not a serial device", path, error);
  }
  if (claim) {
    if (lock_needed) {
      // Said once, at the first opening: later ones keep trying quietly.
      if (!claim->identity) claim->note = port_lock.NotWritten();
      claim->lock = std::move(port_lock);
    }
    if (!claim->identity) claim->identity = identity;
  }
  return std::unique_ptr<SerialDevice>(
      new TtyDevice(std::move(port_lock), std::move(device), device_name));
}

TtyDevice::~TtyDevice() {
  modem_wait_.reset();  // its thread uses the device
  // Another opener must not find the device still marked exclusive.
  ::ioctl(fd_.Get(), TIOCNXCL);
  fd_.Reset();
}

void TtyDevice::Configure(int bps) {
  const int fd = fd_.Get();
  const speed_t speed = bps == 38400 ? B38400 : B115200;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    const int error = errno;  // taken before building the message can change it
    throw Failure(name_ + " is not a serial device", error);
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
    throw Failure(name_ + " refuses the line settings", error);
  }
  // tcsetattr succeeds when any part was taken; the settings that matter must all hold.
  termios now{};
  if (::tcgetattr(fd, &now) != 0) {
    const int error = errno;
    throw Failure(name_ + " refuses the line settings", error);
  }
  if (::cfgetospeed(&now) != speed || (now.c_cflag & CSIZE) != CS8 ||
      (now.c_cflag & (PARENB | CSTOPB)) != 0 || (now.c_cflag & CRTSCTS) == 0) {
    throw verup::EComPort(name_ + " refuses the line settings");
  }
}

ssize_t TtyDevice::Read(char* data, size_t count) {
  return ::read(fd_.Get(), data, count);
}

ssize_t TtyDevice::Write(const char* data, size_t count) {
  return ::write(fd_.Get(), data, count);
}

int TtyDevice::Wait(const DeviceWait& wait, DeviceReady& ready) {
  if (wait.modem && !modem_wait_) {
    try {
      modem_wait_ = std::make_unique<ModemLineWait>(fd_.Get());
    } catch (const std::system_error& e) {
      errno = e.code().value();
      return -1;
    }
  }
  short events = 0;
  if (wait.input) events |= POLLIN;
  if (wait.output) events |= POLLOUT;
  const bool modem = wait.modem && modem_wait_;
  pollfd fds[3] = {{fd_.Get(), events, 0},
                   {wait.wake, POLLIN, 0},
                   {modem ? modem_wait_->Ready() : -1, POLLIN, 0}};
  timespec timeout{};
  timespec* limit = nullptr;
  if (wait.timeout) {
    const int64_t ns = std::max<int64_t>(wait.timeout->count(), 0);
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    limit = &timeout;
  }
  // A negative descriptor is left out by ppoll.
  const int n = ::ppoll(fds, 3, limit, nullptr);
  ready = DeviceReady{};
  if (n <= 0) return n;
  ready.input = (fds[0].revents & POLLIN) != 0;
  ready.output = (fds[0].revents & POLLOUT) != 0;
  ready.hangup = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  ready.wake = wait.wake >= 0 && (fds[1].revents & POLLIN) != 0;
  if (modem && (fds[2].revents & POLLIN) != 0) {
    modem_wait_->Drain();
    ready.modem = true;
  }
  return n;
}

bool TtyDevice::ModemWakes() const {
  // Before the first wait the thread is not there yet: waits are asked to follow CTS.
  return !modem_wait_ || modem_wait_->Failure() == 0;
}

int TtyDevice::OutputQueued(int& bytes) {
  return ::ioctl(fd_.Get(), TIOCOUTQ, &bytes);
}

int TtyDevice::ModemLines(int& lines) {
  return ::ioctl(fd_.Get(), TIOCMGET, &lines);
}

int TtyDevice::RaiseDtr() {
  int dtr = TIOCM_DTR;
  return ::ioctl(fd_.Get(), TIOCMBIS, &dtr);
}

int TtyDevice::Flush(int queue) {
  return ::tcflush(fd_.Get(), queue);
}

}  // namespace verup::serial
