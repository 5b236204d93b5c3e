// The serial port on a POSIX terminal device (termios): exclusive open, raw 8N1 with RTS/CTS
// flow control and DTR on, received NUL bytes dropped, a write time limit, and the three line
// events handed to the user-interface thread by a watcher thread, one batch at a time. The
// device lies beneath a seam, so that the same watcher runs over a model of a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/ports.h"
#include "serial/output_drain_estimate.h"
#include "serial/port_claim.h"
#include "serial/port_lock.h"
#include "serial/serial_device.h"
#include "serial/ui_dispatcher.h"
#include "serial/unique_fd.h"
#include "serial/watched_com_port.h"

namespace verup::serial {

class PosixComPort : public WatchedComPort {
 public:
  static constexpr int kReadChunk = 1024;  // bytes taken from the device at once

  // Opens a device by port name; throws verup::EComPort.
  using DeviceOpener = std::function<std::unique_ptr<SerialDevice>(const std::string& port_name)>;
  // Opens a device by port name under the port's claim (TtyDevice::Open); throws
  // verup::EComPort.
  using ClaimingOpener =
      std::function<std::unique_ptr<SerialDevice>(const std::string& port_name, PortClaim& claim)>;

  // `lock_dir`: where the UUCP lock files of serial devices are; tests give one of their own.
  explicit PosixComPort(UiDispatcher& ui, std::string lock_dir = kDefaultLockDir);
  // A port on the devices that `open_device` gives (a model of a line), which it cannot claim.
  PosixComPort(UiDispatcher& ui, DeviceOpener open_device);
  // A port on the devices that `open_device` gives under the port's claim.
  PosixComPort(UiDispatcher& ui, ClaimingOpener open_device);
  ~PosixComPort() override;
  PosixComPort(const PosixComPort&) = delete;
  PosixComPort& operator=(const PosixComPort&) = delete;

  // Does nothing when already open. Refuses a device that another program has locked (its UUCP
  // lock file) or open.
  void Open() override;
  // Stops the watcher first; a batch handed over but not yet run is dropped, not delivered.
  // The claim ends: the lock file goes.
  void Close() override;
  // The lock file stays, naming us, and the next Open must reach the same device.
  void CloseKeepingClaim() override;
  std::string OpenNote() const override { return open_note_; }
  bool Connected() const override { return device_ != nullptr; }
  int Write(const char* data, int count) override;
  void ClearBuffer(bool input, bool output) override;
  unsigned StateFlags() override;
  std::optional<bool> LineCts() override;

 private:
  using Nanos = std::chrono::nanoseconds;

  // The watcher thread's loop; `cts` is the line's state at opening.
  void Watch(SerialDevice* device, int wake, int bps, bool modem_lines, bool cts);
  // Each false when the device is gone, with `lost` saying why.
  bool Receive(SerialDevice& device, const DeviceReady& ready, Batch& batch, std::string& lost);
  bool CheckTransmitQueue(SerialDevice& device, Batch& batch, std::string& lost);
  bool CheckCts(SerialDevice& device, bool& last_cts, Batch& batch, std::string& lost);
  // How long the watcher may sleep before it must look at the output queue or the modem lines;
  // nothing: until the device or the port wakes it.
  std::optional<Nanos> NextLook(SerialDevice& device, int bps, bool modem_lines, bool modem_wakes,
                                bool cts_off, OutputDrainEstimate& drain);
  void WakeWatcher() override;
  // Opens the device under the claim and starts the watcher.
  void OpenDevice();
  // Stops the watcher and closes the device.
  void CloseDevice();

  const ClaimingOpener open_device_;
  PortClaim claim_;        // from the first Open until Close
  std::string open_note_;  // the last Open's note

  // Owned by the user-interface thread; the watcher uses the device until it is joined.
  std::unique_ptr<SerialDevice> device_;
  UniqueFd wake_;  // eventfd: Close, a finished write, room again in the input buffer
  bool modem_lines_ = false;
  std::thread watcher_;
};

}  // namespace verup::serial
