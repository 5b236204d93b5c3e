#include "serial/win32_com_port.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "serial/win32_port_name.h"

namespace verup::serial {
namespace {

// Where WaitCommEvent does not work, the driver's queues and the modem lines are looked at this
// often: briefly while written bytes await their transmit-empty, more calmly otherwise.
constexpr DWORD kPollOutputMs = 2;
constexpr DWORD kPollMs = 10;
// With WaitCommEvent working, output that awaits its transmit-empty is looked at this often all
// the same, for drivers that never report EV_TXEMPTY. (Windows rounds short waits up to its
// timer tick, so this is a fallback, not the pace of a transfer.)
constexpr DWORD kOutputLookMs = 10;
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

Win32ComPort::Win32ComPort(UiDispatcher& ui) : Win32ComPort(ui, SystemComm()) {}

Win32ComPort::Win32ComPort(UiDispatcher& ui, Win32Comm& comm) : ui_(ui), comm_(comm) {}

Win32ComPort::~Win32ComPort() {
  Close();
}

void Win32ComPort::Open() {
  if (Connected()) return;
  if (bps_ != 38400 && bps_ != 115200) {
    throw verup::EComPort("unsupported speed " + std::to_string(bps_));
  }
  const std::optional<std::wstring> path = Win32PortPath(port_name_);
  if (!path) throw verup::EComPort("no port is named " + port_name_);
  // Share mode 0: a device that another program holds refuses this opening, and no other
  // program can open it while this one does.
  HANDLE device = comm_.CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    throw Failure(port_name_ + " cannot be opened", ::GetLastError());
  }
  try {
    Configure(device);
    DWORD errors = 0;
    COMSTAT status{};
    if (!comm_.ClearCommError(device, &errors, &status)) {
      throw Failure(port_name_ + " reports no status", ::GetLastError());
    }
    // A device whose modem lines cannot be read has no CTS to follow: CTS counts as on and says
    // so once, as on a POSIX pseudo-terminal.
    DWORD modem = 0;
    bool modem_lines = true;
    if (!comm_.GetCommModemStatus(device, &modem)) {
      const DWORD error = ::GetLastError();
      if (!NoModemLines(error)) throw Failure(port_name_ + " cannot read CTS", error);
      modem_lines = false;
    }
    // The state already raised DTR; this makes sure on drivers that ignore it. A device without
    // modem lines may refuse it.
    if (!comm_.EscapeCommFunction(device, SETDTR) && modem_lines) {
      throw Failure(port_name_ + " cannot raise DTR", ::GetLastError());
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
      throw Failure("cannot watch " + port_name_, ::GetLastError());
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
      throw verup::EComPort("cannot watch " + port_name_ + ": " + e.what());
    }
    stop_event_ = std::move(stop);
    wake_event_ = std::move(wake);
    write_slot_ = std::move(write_slot);
    modem_lines_ = modem_lines;
    device_ = device;
  } catch (...) {
    comm_.CloseHandle(device);
    throw;
  }
}

void Win32ComPort::Configure(HANDLE device) {
  if (!comm_.SetupComm(device, kDriverQueue, kDriverQueue)) {
    throw Failure(port_name_ + " refuses its queues", ::GetLastError());
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!comm_.GetCommState(device, &dcb)) {
    throw Failure(port_name_ + " reports no settings", ::GetLastError());
  }
  dcb.BaudRate = static_cast<DWORD>(bps_);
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
    throw Failure(port_name_ + " refuses the line settings", ::GetLastError());
  }
  // A read returns at once with what is there; a write ends after 100 ms a byte + 1000 ms.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 100;
  timeouts.WriteTotalTimeoutConstant = 1000;
  if (!comm_.SetCommTimeouts(device, &timeouts)) {
    throw Failure(port_name_ + " refuses the time limits", ::GetLastError());
  }
}

void Win32ComPort::Close() {
  if (!Connected()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    ++generation_;  // a batch already handed over is dropped
    batch_pending_ = false;
  }
  handled_.notify_all();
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
  std::lock_guard lock(mutex_);
  input_.clear();
  watch_output_ = false;
  vanished_ = false;
}

int Win32ComPort::Write(const char* data, int count) {
  if (!Connected()) throw verup::EComPort("port " + port_name_ + " is not open");
  {
    std::lock_guard lock(mutex_);
    if (vanished_) throw verup::EComPort("port " + port_name_ + " is gone");
  }
  if (count <= 0) return 0;
  const DWORD limit_ms = 100 * static_cast<DWORD>(count) + 1000;
  write_slot_->Arm();
  DWORD written = 0;
  if (!comm_.WriteFile(device_, data, static_cast<DWORD>(count), &written,
                       &write_slot_->overlapped)) {
    if (::GetLastError() != ERROR_IO_PENDING) {
      const DWORD error = ::GetLastError();
      throw Failure("write to " + port_name_ + " failed", error);
    }
    // The driver ends the write at its time limit; the port's own wait makes sure.
    if (::WaitForSingleObject(write_slot_->done.Get(), limit_ms) != WAIT_OBJECT_0 &&
        !CancelOrAbandon(comm_, device_, write_slot_)) {
      // A driver that keeps a cancelled write is past use: the port takes no more writes.
      std::lock_guard lock(mutex_);
      vanished_ = true;
      throw verup::EComPort("write to " + port_name_ + " cannot be ended");
    }
    if (!comm_.GetOverlappedResult(device_, &write_slot_->overlapped, &written, FALSE)) {
      const DWORD error = ::GetLastError();
      // A write ended by its time limit went out in part: fewer bytes written.
      if (!WriteTimedOut(error) || DeviceGone(device_)) {
        throw Failure("write to " + port_name_ + " failed", error);
      }
    }
  }
  if (written > 0) {
    {
      std::lock_guard lock(mutex_);
      // A watcher that has ended would never report these bytes gone out.
      if (vanished_) throw verup::EComPort("port " + port_name_ + " is gone");
      watch_output_ = true;
    }
    WakeWatcher();
  }
  return static_cast<int>(written);
}

int Win32ComPort::Read(char* data, int count) {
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
  if (was_full && taken > 0) WakeWatcher();  // it stopped reading the driver
  return static_cast<int>(taken);
}

void Win32ComPort::ClearBuffer(bool input, bool output) {
  if (!Connected()) return;
  if (input) {
    if (!comm_.PurgeComm(device_, PURGE_RXCLEAR)) {
      throw Failure("purge of " + port_name_ + " failed", ::GetLastError());
    }
    bool was_full = false;
    {
      std::lock_guard lock(mutex_);
      was_full = input_.size() >= static_cast<size_t>(kInputLimit);
      input_.clear();
    }
    if (was_full) WakeWatcher();
  }
  if (output && !comm_.PurgeComm(device_, PURGE_TXABORT | PURGE_TXCLEAR)) {
    throw Failure("purge of " + port_name_ + " failed", ::GetLastError());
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
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
    }

    Batch batch;
    if (announce_cts) {
      batch.cts = true;
      announce_cts = false;
    }
    // Polling finds CTS changes by looking; with events, EV_CTS says when to look.
    if (!Look(device, start.stop, start.read_slot, seen,
              start.modem_lines && mode == WatchMode::kPolling, cts, batch)) {
      gone = true;
      break;
    }
    if (!batch.Empty()) Deliver(batch);
  }

  if (wait_pending) CancelOrAbandon(comm_, device, start.wait_slot);
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
  }
  if (!gone) return;
  // The device is gone (unplugged): no more events, but one. Output written and awaiting its
  // transmit-empty will never drain; without that last event a transfer would only notice the
  // loss when its response timer ran out, so it gets the event and finds, at its next write,
  // that the port is gone.
  bool output_awaited = false;
  {
    std::lock_guard lock(mutex_);
    vanished_ = true;
    output_awaited = watch_output_;
    watch_output_ = false;
  }
  if (output_awaited) {
    Batch last;
    last.tx_empty = true;
    Deliver(last);
  }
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
  {
    // Transmit-empty as soon as the driver's queue is empty (a UART's FIFO may still hold a few
    // bytes), so that the next block is handed over before the line idles; but not while CTS
    // holds the output, which a USB adapter keeps in its chip: it has not gone out.
    std::lock_guard lock(mutex_);
    if (watch_output_ && status.cbOutQue == 0 && cts) {
      watch_output_ = false;
      batch.tx_empty = true;
    }
  }
  return true;
}

bool Win32ComPort::Receive(HANDLE device, HANDLE stop, std::unique_ptr<IoSlot>& read_slot,
                           DWORD queued, Batch& batch) {
  size_t room = 0;
  {
    std::lock_guard lock(mutex_);
    room = static_cast<size_t>(kInputLimit) - std::min(input_.size(), size_t{kInputLimit});
  }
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
  // fNull asks the driver to drop NUL bytes; a driver that ignores it must not pass them on.
  char* const end = std::remove(slot.buffer, slot.buffer + got, '\0');
  if (end != slot.buffer) {
    std::lock_guard lock(mutex_);
    input_.append(slot.buffer, end);
    batch.rx_char = true;
  }
  return true;
}

DWORD Win32ComPort::NextLook(WatchMode mode, bool cts_off) {
  bool output = false;
  {
    std::lock_guard lock(mutex_);
    output = watch_output_;
  }
  if (mode == WatchMode::kPolling) return output ? kPollOutputMs : kPollMs;
  // Held output drains only after CTS rises, and EV_CTS wakes the watcher then.
  return output && !cts_off ? kOutputLookMs : INFINITE;
}

bool Win32ComPort::DeviceGone(HANDLE device) {
  DWORD errors = 0;
  COMSTAT status{};
  return !comm_.ClearCommError(device, &errors, &status);
}

void Win32ComPort::Deliver(const Batch& batch) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    batch_pending_ = true;
    generation = generation_;
  }
  std::weak_ptr<Win32ComPort*> self = self_;
  ui_.Post([self, generation, batch] {
    Win32ComPort* port = nullptr;
    if (auto alive = self.lock()) port = *alive;
    if (port != nullptr) port->RunBatch(generation, batch, self);
  });
  std::unique_lock lock(mutex_);
  handled_.wait(lock, [this] { return stop_ || !batch_pending_; });
}

void Win32ComPort::RunBatch(uint64_t generation, const Batch& batch,
                            const std::weak_ptr<Win32ComPort*>& self) {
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

bool Win32ComPort::Current(uint64_t generation) {
  std::lock_guard lock(mutex_);
  return generation == generation_;
}

void Win32ComPort::WakeWatcher() {
  if (wake_event_.Valid()) ::SetEvent(wake_event_.Get());
}

}  // namespace verup::serial
