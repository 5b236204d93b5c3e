// A terminal device of this machine beneath the serial port, opened for this process's sole use:
// its UUCP lock file, an flock that holds even against root, no other process holding it, and
// TIOCEXCL. Every call is the system call it stands for.
#pragma once

#include <memory>
#include <string>

#include "serial/modem_line_wait.h"
#include "serial/port_claim.h"
#include "serial/port_lock.h"
#include "serial/serial_device.h"
#include "serial/unique_fd.h"

namespace verup::serial {

class TtyDevice : public SerialDevice {
 public:
  // Opens the device that `port_name` ("COM1" .. "COM9") names; throws verup::EComPort, and
  // verup::EPortNotOurs when another program holds the device.
  //
  // With a `claim`, the lock file is the claim's and outlives the device: the first opening
  // takes it and notes the device's identity; a later one keeps it (taking it anew when it was
  // lost) and refuses, with EPortNotOurs, a name that now leads to another device.
  static std::unique_ptr<SerialDevice> Open(const std::string& port_name,
                                            const std::string& lock_dir,
                                            PortClaim* claim = nullptr);
  // Opens the device at `path` (/dev/ttyUSB0, a /dev/serial/by-id/ name) the same way.
  static std::unique_ptr<SerialDevice> OpenPath(const std::string& path,
                                                const std::string& lock_dir,
                                                PortClaim* claim = nullptr);
  // Leaves exclusive mode, closes the device, then removes the lock file unless a claim holds it.
  ~TtyDevice() override;
  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;

  void Configure(int bps) override;
  ssize_t Read(char* data, size_t count) override;
  ssize_t Write(const char* data, size_t count) override;
  int Wait(const DeviceWait& wait, DeviceReady& ready) override;
  int OutputQueued(int& bytes) override;
  int ModemLines(int& lines) override;
  int RaiseDtr() override;
  int Flush(int queue) override;
  // Wait ends on a change of CTS while TIOCMIWAIT works (a thread sleeps in it); a driver that
  // refuses it leaves the port to look at the lines itself.
  bool ModemWakes() const override;

 private:
  // `device_name` names the device in messages.
  static std::unique_ptr<SerialDevice> OpenDevice(const std::string& path,
                                                  const std::string& device_name,
                                                  const std::string& lock_dir, PortClaim* claim);
  TtyDevice(PortLock lock, UniqueFd fd, std::string name)
      : lock_(std::move(lock)), fd_(std::move(fd)), name_(std::move(name)) {}

  PortLock lock_;  // released after the device closed; none when a claim holds the lock
  UniqueFd fd_;
  std::string name_;  // "COM1 (/dev/ttyUSB0)", for messages
  // Started with the first Wait for CTS changes, ended before the device closes.
  std::unique_ptr<ModemLineWait> modem_wait_;
};

}  // namespace verup::serial
