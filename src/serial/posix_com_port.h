// The serial port on a POSIX terminal device (termios): exclusive open, raw 8N1 with RTS/CTS
// flow control and DTR on, received NUL bytes dropped, a write time limit, and the three line
// events handed to the user-interface thread by a watcher thread, one batch at a time. The
// device lies beneath a seam, so that the same watcher runs over a model of a line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/ports.h"
#include "serial/port_lock.h"
#include "serial/serial_device.h"
#include "serial/ui_dispatcher.h"
#include "serial/unique_fd.h"

namespace verup::serial {

class PosixComPort : public verup::TComPort {
 public:
  static constexpr int kReadChunk = 1024;   // bytes taken from the device at once
  static constexpr int kInputLimit = 1024;  // received bytes held before the device waits (RTS)

  // Opens a device by port name; throws verup::EComPort.
  using DeviceOpener = std::function<std::unique_ptr<SerialDevice>(const std::string& port_name)>;

  // `lock_dir`: where the UUCP lock files of serial devices are; tests give one of their own.
  explicit PosixComPort(UiDispatcher& ui, std::string lock_dir = kDefaultLockDir);
  // A port on the devices that `open_device` gives (a model of a line).
  PosixComPort(UiDispatcher& ui, DeviceOpener open_device);
  ~PosixComPort() override;
  PosixComPort(const PosixComPort&) = delete;
  PosixComPort& operator=(const PosixComPort&) = delete;

  void SetPort(const std::string& name) override { port_name_ = name; }
  void SetBaudRate(int bps) override { bps_ = bps; }
  // Does nothing when already open. Refuses a device that another program has locked (its UUCP
  // lock file) or open.
  void Open() override;
  // Stops the watcher first; a batch handed over but not yet run is dropped, not delivered.
  void Close() override;
  bool Connected() const override { return device_ != nullptr; }
  int Write(const char* data, int count) override;
  int Read(char* data, int count) override;
  void ClearBuffer(bool input, bool output) override;
  unsigned StateFlags() override;
  std::optional<bool> LineCts() override;
  void SetEvents(verup::TComPortEvents events) override { events_ = std::move(events); }

 private:
  using Nanos = std::chrono::nanoseconds;

  // What the watcher saw since the last batch, delivered in this order.
  struct Batch {
    bool rx_char = false;
    bool tx_empty = false;
    std::optional<bool> cts;
    bool Empty() const { return !rx_char && !tx_empty && !cts; }
  };

  // The watcher thread's loop; `cts` is the line's state at opening.
  void Watch(SerialDevice* device, int wake, int bps, bool modem_lines, bool cts);
  // False when the device is gone.
  bool Receive(SerialDevice& device, const DeviceReady& ready, Batch& batch);
  void CheckTransmitQueue(SerialDevice& device, Batch& batch);
  // False when the device is gone.
  bool CheckCts(SerialDevice& device, bool& last_cts, Batch& batch);
  // How long the watcher may sleep before it must look at the output queue or the modem lines;
  // nothing: until the device or the port wakes it.
  std::optional<Nanos> NextLook(SerialDevice& device, int bps, bool poll_lines, bool cts_off,
                                int64_t& output_due_ns);
  // Hands the batch over and waits until it was handled or the port closes.
  void Deliver(const Batch& batch);
  void RunBatch(uint64_t generation, const Batch& batch, const std::weak_ptr<PosixComPort*>& self);
  bool Current(uint64_t generation);
  void WakeWatcher();

  UiDispatcher& ui_;
  const DeviceOpener open_device_;
  verup::TComPortEvents events_;
  std::string port_name_ = "COM1";
  int bps_ = 115200;

  // Owned by the user-interface thread; the watcher uses the device until it is joined.
  std::unique_ptr<SerialDevice> device_;
  UniqueFd wake_;  // eventfd: Close, a finished write, room again in the input buffer
  bool modem_lines_ = false;
  std::thread watcher_;

  // Shared with the watcher, under mutex_.
  std::mutex mutex_;
  std::condition_variable handled_;
  uint64_t generation_ = 0;  // bumped by Open and Close: batches of another opening do nothing
  bool stop_ = false;
  bool batch_pending_ = false;
  bool watch_output_ = false;  // bytes were written: report when the output queue has drained
  bool vanished_ = false;
  std::string input_;  // received, NUL bytes removed, not yet read

  // Posted batches hold a weak reference, so none of them touches a destroyed port.
  std::shared_ptr<PosixComPort*> self_ = std::make_shared<PosixComPort*>(this);
};

}  // namespace verup::serial
