// What the serial port needs of the device beneath it: a terminal device of this machine, or a
// model of a line with its timing and modem lines. Calls that stand for a system call return as
// it does: -1 with errno set on failure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace verup::serial {

// What Wait watches.
struct DeviceWait {
  int wake = -1;        // a descriptor that ends the wait when readable; -1: none
  bool input = false;   // received bytes to read
  bool output = false;  // room in the output queue
  bool modem = false;   // a change of CTS (only where ModemWakes())
  std::optional<std::chrono::nanoseconds> timeout;  // nothing: no limit
};

// What Wait found.
struct DeviceReady {
  bool wake = false;
  bool input = false;
  bool output = false;
  bool modem = false;
  bool hangup = false;  // the device is gone
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Raw 8N1 at `bps` with RTS/CTS flow control; throws verup::EComPort when refused.
  virtual void Configure(int bps) = 0;
  // 0: hung up; -1 with EAGAIN: nothing received.
  virtual ssize_t Read(char* data, size_t count) = 0;
  // -1 with EAGAIN: the output queue is full.
  virtual ssize_t Write(const char* data, size_t count) = 0;
  // Waits until something asked for is ready or the timeout passed; the number of things ready
  // (0: timed out), -1 on failure.
  virtual int Wait(const DeviceWait& wait, DeviceReady& ready) = 0;
  // Bytes in the output queue as the driver counts them (TIOCOUTQ).
  virtual int OutputQueued(int& bytes) = 0;
  // The modem lines as TIOCM_* bits (TIOCMGET); ENOTTY or EINVAL: the device has none.
  virtual int ModemLines(int& lines) = 0;
  virtual int RaiseDtr() = 0;
  // TCIFLUSH or TCOFLUSH.
  virtual int Flush(int queue) = 0;
  // Whether Wait ends on a change of CTS; the port looks at the lines itself when it does not.
  virtual bool ModemWakes() const = 0;
};

}  // namespace verup::serial
