#include "serial/win32_com_port.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/win32_text.h"
#include "serial/win32_device_identity.h"
#include "serial/win32_port_name.h"

namespace verup::serial {
namespace {

// Where WaitCommEvent does not work, the driver's queues and the modem lines are looked at this
// often: briefly while written bytes await their transmit-empty, more calmly otherwise.
constexpr DWORD kPollOutputMs = 2;
constexpr DWORD kPollMs = 10;
// With WaitCommEvent working, output that awaits its transmit-empty is looked at this often all
// the same, for drivers that never report EV_TXEMPTY; and so is CTS while it is off, for drivers
// that miss or never report EV_CTS, as the POSIX port polls CTS. (Windows rounds short waits up
// to its timer tick, so these are fallbacks, not the pace of a transfer.)
constexpr DWORD kOutputLookMs = 10;
constexpr DWORD kCtsOffLookMs = 10;
// A WaitCommEvent that ends this many times in a row with no event is not a working one: Wine on
// a pseudo-terminal ends every wait at once with an empty mask.
constexpr int kEmptyWaitsBeforePolling = 3;
// How long a cancelled call is given to end before its OVERLAPPED is left to the driver.
constexpr DWORD kCancelWaitMs = 1000;

// Cancels a call still under way and gives the driver a while to end it; a slot whose call did
// not end is released from `slot` and left allocated. False in that case.
template <typename Slot>
bool CancelOrAbandon(Win32Comm& comm, HANDLE device, std::unique_ptr<Slot>& slot) {
  comm.CancelIoEx(device, &slot->overlapped);
  if (::WaitForSingleObject(slot->done.Get(), kCancelWaitMs) == WAIT_OBJECT_0) return true;
  (void)slot.release();
  return false;
}

std::string Utf8(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
  }
  return utf8;
}

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message = length > 0 ? Utf8(text, static_cast<int>(length)) : std::string();
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  const std::string code = "error " + std::to_string(error);
  return message.empty() ? code : message + " (" + code + ")";
}

verup::EComPort Failure(const std::string& what, DWORD error) {
  return verup::EComPort(what + ": " + SystemMessage(error));
}

// Drivers without modem lines (Wine's pseudo-terminals, some virtual ports) answer the modem
// status query this way.
bool NoModemLines(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// A write that its time limit ended, by the driver's write timeout or by the port's own cancel.
bool WriteTimedOut(DWORD error) {
  return error == ERROR_OPERATION_ABORTED || error == ERROR_SEM_TIMEOUT || error == ERROR_TIMEOUT;
}

}  // namespace

// One overlapped call on the device: its OVERLAPPED, the event that ends it, the mask that
// WaitCommEvent fills in and the buffer that ReadFile fills. Kept on the heap: a call that its
// driver never ends, even when cancelled, must find them where it may still write, so such a
// slot is left allocated (AbandonIfPending).
struct Win32ComPort::IoSlot {
  OVERLAPPED overlapped{};
  DWORD mask = 0;
  KernelEvent done = KernelEvent::Make(true);
  char buffer[kReadChunk];

  void Arm() {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = done.Get();
    mask = 0;
    ::ResetEvent(done.Get());
  }
};

Win32ComPort::Win32ComPort(UiDispatcher& ui)
    : Win32ComPort(ui, SystemComm(),
                   [](const std::string& port_name) { return Win32PortInstance(port_name); }) {}

Win32ComPort::Win32ComPort(UiDispatcher& ui, Win32Comm& comm, DeviceIdentifier identify)
    : WatchedComPort(ui), comm_(comm), identify_(std::move(identify)) {}

Win32ComPort::~Win32ComPort() {
  Close();
}

void Win32ComPort::Open() {
  if (Connected()) return;
  if (BaudRate() != 38400 && BaudRate() != 115200) {
    throw verup::EComPort("unsupported speed " + std::to_string(BaudRate()));
  }
  const std::optional<std::wstring> path = Win32PortPath(PortName());
  if (!path) throw verup::EComPort("no port is named " + PortName(), verup::PortRefusal{});
  // Looked at before the opening: opening another device would already move its lines.
  const std::optional<std::string> reached = identify_ ? identify_(PortName()) : std::nullopt;
  // A name Windows does not list now (an adapter that is restarting on USB) is left to the
  // opening to refuse.
  if (claimed_ && first_device_ && reached && reached != first_device_) {
    throw verup::EPortNotOurs(PortName() + " leads to another device (" + *reached +
                                  ") than the one opened first (" + *first_device_ + ")",
                              std::string());
  }
  // Share mode 0: a device that another program holds refuses this opening, and no other
  // program can open it while this one does.
  HANDLE device = comm_.CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // With share mode 0, a port that another program has open answers "access denied";
    // Windows does not tell which program holds it.
    verup::PortRefusal refusal;
    refusal.device = PortName();
    refusal.error = error == ERROR_ACCESS_DENIED ? EBUSY : ErrnoOfWin32Error(error);
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      throw verup::EPortNotOurs(
          PortName() + " is in use by another program: " + SystemMessage(error), std::string(),
          refusal);
    }
    throw verup::EComPort(PortName() + " cannot be opened: " + SystemMessage(error), refusal);
  }
  try {
    Configure(device);
    DWORD errors = 0;
    COMSTAT status{};
    if (!comm_.ClearCommError(device, &errors, &status)) {
      throw Failure(PortName() + " reports no status", ::GetLastError());
    }
    // A device whose modem lines cannot be read has no CTS to follow: CTS counts as on and says
    // so once, as on a POSIX pseudo-terminal.
    DWORD modem = 0;
    bool modem_lines = true;
    if (!comm_.GetCommModemStatus(device, &modem)) {
      const DWORD error = ::GetLastError();
      if (!NoModemLines(error)) throw Failure(PortName() + " cannot read CTS", error);
      modem_lines = false;
    }
    // The state already raised DTR; this makes sure on drivers that ignore it. A device without
    // modem lines may refuse it.
    if (!comm_.EscapeCommFunction(device, SETDTR) && modem_lines) {
      throw Failure(PortName() + " cannot raise DTR", ::GetLastError());
    }
    // A driver that refuses the event mask is watched by polling from the start.
    const WatchMode mode =
        comm_.SetCommMask(device, kEvents) ? WatchMode::kEvents : WatchMode::kPolling;

    KernelEvent stop = KernelEvent::Make(true);
    KernelEvent wake = KernelEvent::Make(false);
    auto write_slot = std::make_unique<IoSlot>();
    auto wait_slot = std::make_unique<IoSlot>();
    auto read_slot = std::make_unique<IoSlot>();
    if (!stop.Valid() || !wake.Valid() || !write_slot->done.Valid() || !wait_slot->done.Valid() ||
        !read_slot->done.Valid()) {
      throw Failure("cannot watch " + PortName(), ::GetLastError());
    }

    OpenHandOff();
    WatchStart start{device,
                     stop.Get(),
                     wake.Get(),
                     mode,
                     modem_lines,
                     modem_lines ? (modem & MS_CTS_ON) != 0 : true,
                     std::move(wait_slot),
                     std::move(read_slot)};
    try {
      watcher_ = std::thread(&Win32ComPort::Watch, this, std::move(start));
    } catch (const std::system_error& e) {
      throw verup::EComPort("cannot watch " + PortName() + ": " + e.what());
    }
    stop_event_ = std::move(stop);
    wake_event_ = std::move(wake);
    write_slot_ = std::move(write_slot);
    modem_lines_ = modem_lines;
    device_ = device;
    if (!claimed_) first_device_ = reached;
    claimed_ = true;
  } catch (...) {
    comm_.CloseHandle(device);
    throw;
  }
}

void Win32ComPort::Configure(HANDLE device) {
  if (!comm_.SetupComm(device, kDriverQueue, kDriverQueue)) {
    throw Failure(PortName() + " refuses its queues", ::GetLastError());
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!comm_.GetCommState(device, &dcb)) {
    throw Failure(PortName() + " reports no settings", ::GetLastError());
  }
  dcb.BaudRate = static_cast<DWORD>(BaudRate());
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  // RTS falls while the driver's input queue is nearly full, so that the adapter waits.
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.XonLim = static_cast<WORD>(kDriverQueue / 4);
  dcb.XoffLim = static_cast<WORD>(kDriverQueue / 4);
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.XonChar = 0x11;  // unused without XON/XOFF, but the driver refuses equal characters
  dcb.XoffChar = 0x13;
  dcb.fErrorChar = FALSE;
  dcb.fNull = TRUE;  // received NUL bytes discarded
  dcb.fAbortOnError = FALSE;
  if (!comm_.SetCommState(device, &dcb)) {
    throw Failure(PortName() + " refuses the line settings", ::GetLastError());
  }
  // A read returns at once with what is there; a write ends after 100 ms a byte + 1000 ms.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 100;
  timeouts.WriteTotalTimeoutConstant = 1000;
  if (!comm_.SetCommTimeouts(device, &timeouts)) {
    throw Failure(PortName() + " refuses the time limits", ::GetLastError());
  }
}

void Win32ComPort::Close() {
  CloseDevice();
  claimed_ = false;
  first_device_.reset();
}

void Win32ComPort::CloseKeepingClaim() {
  CloseDevice();
}

void Win32ComPort::CloseDevice() {
  if (!Connected()) return;
  StopHandOff();
  ::SetEvent(stop_event_.Get());
  if (watcher_.joinable()) watcher_.join();
  // Output still queued is cancelled rather than waited for.
  comm_.PurgeComm(device_, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR);
  comm_.CloseHandle(device_);
  device_ = INVALID_HANDLE_VALUE;
  stop_event_.Reset();
  wake_event_.Reset();
  write_slot_.reset();
  modem_lines_ = false;
  ClearHandOff();
}

int Win32ComPort::Write(const char* data, int count) {
  CheckWritable();
  if (count <= 0) return 0;
  const DWORD limit_ms = 100 * static_cast<DWORD>(count) + 1000;
  write_slot_->Arm();
  DWORD written = 0;
  if (!comm_.WriteFile(device_, data, static_cast<DWORD>(count), &written,
                       &write_slot_->overlapped)) {
    if (::GetLastError() != ERROR_IO_PENDING) {
      const DWORD error = ::GetLastError();
      throw Failure("write to " + PortName() + " failed", error);
    }
    // The driver ends the write at its time limit; the port's own wait makes sure.
    if (::WaitForSingleObject(write_slot_->done.Get(), limit_ms) != WAIT_OBJECT_0 &&
        !CancelOrAbandon(comm_, device_, write_slot_)) {
      // A driver that keeps a cancelled write is past use: the port takes no more writes.
      MarkGone();
      throw verup::EComPort("write to " + PortName() + " cannot be ended");
    }
    if (!comm_.GetOverlappedResult(device_, &write_slot_->overlapped, &written, FALSE)) {
      const DWORD error = ::GetLastError();
      // A write ended by its time limit went out in part: fewer bytes written.
      if (!WriteTimedOut(error) || DeviceGone(device_)) {
        throw Failure("write to " + PortName() + " failed", error);
      }
    }
  }
  if (written > 0) OutputWritten();
  return static_cast<int>(written);
}

void Win32ComPort::ClearBuffer(bool input, bool output) {
  if (!Connected()) return;
  if (input) {
    if (!comm_.PurgeComm(device_, PURGE_RXCLEAR)) {
      throw Failure("purge of " + PortName() + " failed", ::GetLastError());
    }
    DropInput();
  }
  if (output && !comm_.PurgeComm(device_, PURGE_TXABORT | PURGE_TXCLEAR)) {
    throw Failure("purge of " + PortName() + " failed", ::GetLastError());
  }
}

unsigned Win32ComPort::StateFlags() {
  if (!Connected() || !modem_lines_) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  if (!comm_.ClearCommError(device_, &errors, &status)) return 0;
  return status.fCtsHold ? verup::fCtlHold : 0u;
}

std::optional<bool> Win32ComPort::LineCts() {
  if (!Connected()) return std::nullopt;
  if (!modem_lines_) return true;  // as the opening announced
  DWORD modem = 0;
  if (!comm_.GetCommModemStatus(device_, &modem)) return std::nullopt;
  return (modem & MS_CTS_ON) != 0;
}

void Win32ComPort::Watch(WatchStart start) {
  HANDLE const device = start.device;
  IoSlot& wait_slot = *start.wait_slot;
  WatchMode mode = start.mode;
  bool announce_cts = !start.modem_lines;
  bool cts = start.cts;
  bool wait_pending = false;
  int empty_waits = 0;
  bool gone = false;
  for (;;) {
    DWORD seen = 0;
    bool ended = false;  // a WaitCommEvent ended in this round
    if (mode == WatchMode::kEvents && !wait_pending && !announce_cts) {
      wait_slot.Arm();
      if (comm_.WaitCommEvent(device, &wait_slot.mask, &wait_slot.overlapped)) {
        seen = wait_slot.mask;
        ended = true;
      } else if (::GetLastError() == ERROR_IO_PENDING) {
        wait_pending = true;
      } else if (DeviceGone(device)) {
        gone = true;
        break;
      } else {
        mode = WatchMode::kPolling;  // a driver that cannot wait for line events
      }
    }
    if (!ended) {
      const HANDLE handles[3] = {start.stop, start.wake, wait_slot.done.Get()};
      const DWORD timeout = announce_cts ? 0 : NextLook(mode, start.modem_lines && !cts);
      const DWORD woken = ::WaitForMultipleObjects(wait_pending ? 3 : 2, handles, FALSE, timeout);
      if (woken == WAIT_OBJECT_0) break;
      if (woken == WAIT_FAILED) {
        gone = true;
        break;
      }
      if (woken == WAIT_OBJECT_0 + 2) {
        wait_pending = false;
        ended = true;
        DWORD unused = 0;
        if (comm_.GetOverlappedResult(device, &wait_slot.overlapped, &unused, FALSE)) {
          seen = wait_slot.mask;
        } else if (DeviceGone(device)) {
          gone = true;
          break;
        }
        // Otherwise the wait was ended without events (a purge): it counts as an empty one.
      }
    }
    if (ended) {
      if (seen != 0) {
        empty_waits = 0;
      } else if (++empty_waits >= kEmptyWaitsBeforePolling) {
        mode = WatchMode::kPolling;
      }
    }
    if (Stopping()) break;

    Batch batch;
    if (announce_cts) {
      batch.cts = true;
      announce_cts = false;
    }
    // Polling finds CTS changes by looking; with events, EV_CTS says when to look, and while CTS
    // is off every look reads it too: a rise whose EV_CTS never comes would hold the output
    // forever.
    if (!Look(device, start.stop, start.read_slot, seen,
              start.modem_lines && (mode == WatchMode::kPolling || !cts), cts, batch)) {
      gone = true;
      break;
    }
    if (!batch.Empty()) Deliver(batch);
  }

  if (wait_pending) CancelOrAbandon(comm_, device, start.wait_slot);
  if (Stopping() || !gone) return;
  // The device is gone (unplugged).
  ReportGone();
}

bool Win32ComPort::Look(HANDLE device, HANDLE stop, std::unique_ptr<IoSlot>& read_slot, DWORD seen,
                        bool poll_lines, bool& cts, Batch& batch) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!comm_.ClearCommError(device, &errors, &status)) return false;
  // EV_RXCHAR alone is reason enough to read: the read returns at once either way.
  const DWORD queued =
      (seen & EV_RXCHAR) != 0 ? std::max<DWORD>(status.cbInQue, 1) : status.cbInQue;
  if (!Receive(device, stop, read_slot, queued, batch)) return false;
  if (poll_lines || (seen & EV_CTS) != 0) {
    DWORD modem = 0;
    if (!comm_.GetCommModemStatus(device, &modem)) return false;
    const bool now = (modem & MS_CTS_ON) != 0;
    if (now != cts) {
      cts = now;
      batch.cts = now;
    }
  }
  // Transmit-empty as soon as the driver's queue is empty (a UART's FIFO may still hold a few
  // bytes), so that the next block is handed over before the line idles; but not while CTS holds
  // the output, which a USB adapter keeps in its chip: it has not gone out.
  CheckOutputDrained([&status, &cts] { return status.cbOutQue == 0 && cts; }, batch);
  return true;
}

bool Win32ComPort::Receive(HANDLE device, HANDLE stop, std::unique_ptr<IoSlot>& read_slot,
                           DWORD queued, Batch& batch) {
  const size_t room = InputRoom();
  // A full input leaves the bytes in the driver, whose RTS then holds the sender.
  if (room == 0 || queued == 0) return true;
  IoSlot& slot = *read_slot;
  const DWORD want = static_cast<DWORD>(std::min(room, sizeof slot.buffer));
  slot.Arm();
  DWORD got = 0;
  if (!comm_.ReadFile(device, slot.buffer, want, &got, &slot.overlapped)) {
    if (::GetLastError() != ERROR_IO_PENDING) return !DeviceGone(device);
    // The time limits make the read end at once; only Close cuts the wait short.
    const HANDLE handles[2] = {stop, slot.done.Get()};
    if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      CancelOrAbandon(comm_, device, read_slot);
      return false;
    }
    if (!comm_.GetOverlappedResult(device, &slot.overlapped, &got, FALSE)) {
      return !DeviceGone(device);
    }
  }
  Received(slot.buffer, got, batch);
  return true;
}

DWORD Win32ComPort::NextLook(WatchMode mode, bool cts_off) {
  const bool output = OutputAwaited();
  if (mode == WatchMode::kPolling) return output ? kPollOutputMs : kPollMs;
  // Held output drains only after CTS rises, which EV_CTS or the look at CTS finds.
  if (cts_off) return kCtsOffLookMs;
  return output ? kOutputLookMs : INFINITE;
}

bool Win32ComPort::DeviceGone(HANDLE device) {
  DWORD errors = 0;
  COMSTAT status{};
  return !comm_.ClearCommError(device, &errors, &status);
}

void Win32ComPort::WakeWatcher() {
  if (wake_event_.Valid()) ::SetEvent(wake_event_.Get());
}

}  // namespace verup::serial
