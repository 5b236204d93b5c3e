// The serial port on a Windows comm device (\\.\COMn): exclusive open, 8N1 with RTS/CTS flow
// control and DTR on, received NUL bytes dropped, overlapped reads and writes with a write time
// limit, and the three line events handed to the user-interface thread by a watcher thread, one
// batch at a time. Every Win32 call on the device goes through a Win32Comm, so that the same
// watcher runs over a driver that models a line.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/ports.h"
#include "serial/ui_dispatcher.h"
#include "serial/watched_com_port.h"
#include "serial/win32_comm.h"
#include "serial/win32_event.h"

namespace verup::serial {

class Win32ComPort : public WatchedComPort {
 public:
  static constexpr int kReadChunk = 1024;      // bytes taken from the driver at once
  static constexpr DWORD kDriverQueue = 1024;  // the driver's input and output queues
  static constexpr DWORD kEvents = EV_RXCHAR | EV_TXEMPTY | EV_CTS;

  // Which device a port name leads to (Win32PortInstance); nothing when it cannot be told.
  using DeviceIdentifier = std::function<std::optional<std::string>(const std::string& port_name)>;

  // A port on the system's comm devices.
  explicit Win32ComPort(UiDispatcher& ui);
  // A port whose device calls go to `comm` (a driver over a line model), its devices told apart
  // by `identify` (by default: none can be).
  Win32ComPort(UiDispatcher& ui, Win32Comm& comm, DeviceIdentifier identify = {});
  ~Win32ComPort() override;
  Win32ComPort(const Win32ComPort&) = delete;
  Win32ComPort& operator=(const Win32ComPort&) = delete;

  // Does nothing when already open. A device another program holds refuses the opening, and so
  // does, after CloseKeepingClaim, a name that now leads to another device.
  void Open() override;
  // Stops the watcher first; a batch handed over but not yet run is dropped, not delivered.
  // Forgets the device opened first.
  void Close() override;
  // Windows has no lock of a port's name that others honour while it is closed: what is kept is
  // the device opened first, which the next Open must reach.
  void CloseKeepingClaim() override;
  bool Connected() const override { return device_ != INVALID_HANDLE_VALUE; }
  int Write(const char* data, int count) override;
  void ClearBuffer(bool input, bool output) override;
  unsigned StateFlags() override;
  std::optional<bool> LineCts() override;

 private:
  // How the watcher learns of the line: from WaitCommEvent, or by looking at the driver's queues
  // every few milliseconds where WaitCommEvent does not work.
  enum class WatchMode { kEvents, kPolling };
  struct IoSlot;
  struct WatchStart {
    HANDLE device;
    HANDLE stop;
    HANDLE wake;
    WatchMode mode;
    bool modem_lines;
    bool cts;  // the line's state at opening
    std::unique_ptr<IoSlot> wait_slot;
    std::unique_ptr<IoSlot> read_slot;
  };

  void Watch(WatchStart start);
  // One look at the line after `seen` events (0 when none were reported); false when the device
  // is gone or the port closes. `cts` is the state last reported.
  bool Look(HANDLE device, HANDLE stop, std::unique_ptr<IoSlot>& read_slot, DWORD seen,
            bool poll_lines, bool& cts, Batch& batch);
  // Reads what the driver holds into the input; false when the device is gone or the port
  // closes.
  bool Receive(HANDLE device, HANDLE stop, std::unique_ptr<IoSlot>& read_slot, DWORD queued,
               Batch& batch);
  // How long the watcher may wait before it looks at the line although nothing woke it.
  DWORD NextLook(WatchMode mode, bool cts_off);
  void WakeWatcher() override;
  // After a call on the device failed: whether the device itself is gone (unplugged).
  bool DeviceGone(HANDLE device);
  void Configure(HANDLE device);
  // Stops the watcher and closes the device.
  void CloseDevice();

  Win32Comm& comm_;
  const DeviceIdentifier identify_;
  // The device the claim's first opening reached; nothing before it, or when it cannot be told.
  std::optional<std::string> first_device_;
  bool claimed_ = false;  // from the first Open to Close

  // Owned by the user-interface thread; the watcher uses the device until it is joined.
  HANDLE device_ = INVALID_HANDLE_VALUE;
  KernelEvent stop_event_;              // Close
  KernelEvent wake_event_;              // a finished write, room again in the input buffer
  std::unique_ptr<IoSlot> write_slot_;  // the user-interface thread's overlapped writes
  bool modem_lines_ = false;
  std::thread watcher_;
};

}  // namespace verup::serial
