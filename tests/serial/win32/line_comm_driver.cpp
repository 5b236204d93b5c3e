/*
 * Plays a Windows comm driver over simulated lines. Calls arrive on the caller's threads, while
 * each open device has its own thread, Drive, which sleeps until the next expected change or a
 * notification of `changed_`. Update then moves waiting output into the line, gathers events and
 * ends the wait or write that is due. One mutex guards the devices, their pending calls and the
 * counters; OVERLAPPED::Internal marks whether an operation is still under way. A device lives
 * from CreateFileW to CloseHandle, which must stop the thread before it frees the state.
 */
#include "line_comm_driver.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "core/ports.h"

namespace verup::serial::testing {
namespace {

constexpr ULONG_PTR kUnderWay = 0x103;  // STATUS_PENDING: the call has not ended
// Timed waits under Wine end on whole milliseconds and often a millisecond or more late on a busy
// machine; a change due sooner than this is waited for by yielding, so that the driver reports it
// on time, as a real driver's interrupt does.
constexpr int64_t kCoarseWaitNs = 4000000;

// The answer of a call: TRUE, or FALSE with `error` as the thread's last error. Set after the
// driver's lock is released, so that nothing the lock does can change it.
BOOL Answer(DWORD error) {
  // Success leaves the last error as it was, so an old value may still stand there.
  if (error == 0) return TRUE;
  ::SetLastError(error);
  return FALSE;
}

// What another program left in the device's state: every setting the port relies on is wrong.
DCB LeftOverState() {
  // The two flow characters differ and the rate and byte size are in range, so a caller may read
  // this state, change some fields and write it back without SetCommState refusing it.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fBinary = TRUE;
  dcb.fParity = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = TRUE;
  dcb.fDsrSensitivity = TRUE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  dcb.fOutX = TRUE;
  dcb.fInX = TRUE;
  dcb.fErrorChar = TRUE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = TRUE;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  return dcb;
}

}  // namespace

// The state behind one handle, whose value is this object's address. `wait` and `write` point at
// the caller's own OVERLAPPED and are null when nothing is pending; the caller must keep those
// structures, and the mask behind `wait_mask`, alive until the operation ends.
struct LineCommDriver::Device {
  Port* port = nullptr;
  sim::LineModel* line = nullptr;
  DCB dcb = LeftOverState();
  DWORD mask = 0;
  DWORD history = 0;  // watched events since the last WaitCommEvent ended
  OVERLAPPED* wait = nullptr;
  DWORD* wait_mask = nullptr;
  OVERLAPPED* write = nullptr;
  std::string write_left;  // bytes of the write not yet in the line's queue
  DWORD write_done = 0;
  uint64_t input_seen = 0;  // received bytes already reported with EV_RXCHAR
  uint64_t cts_seen = 0;    // changes of CTS already reported with EV_CTS
  // Whether output was waiting at the last look; EV_TXEMPTY is its step from true to false.
  bool output_busy = false;
  bool vanished = false;
  // Once set, Find no longer gives the device and Drive leaves its loop.
  bool closing = false;
  std::thread thread;
};

LineCommDriver::LineCommDriver() : LineCommDriver(Options{}) {}

LineCommDriver::LineCommDriver(Options options) : options_(options) {}

LineCommDriver::~LineCommDriver() = default;

void LineCommDriver::Attach(const std::string& port_name, sim::LineModel& line) {
  std::lock_guard lock(mutex_);
  // The key is the path that CreateFileW is given, so "COM1" is kept as \\.\COM1. The line is held
  // by pointer and must outlive its use here.
  std::wstring path = L"\\\\.\\";
  for (const char c : port_name)
    path += static_cast<wchar_t>(c);
  ports_[path].line = &line;
}

// The error is given to every later call of this kind until it is replaced; 0 takes it away, since
// Failing treats 0 as no failure.
void LineCommDriver::Fail(Call call, DWORD error) {
  std::lock_guard lock(mutex_);
  failures_[call] = error;
}

// Gives a copy made under the lock, or a default one for an unknown name. The record belongs to
// the port, so it can still be read after the handle is closed.
LineCommDriver::Asked LineCommDriver::AskedOf(const std::string& port_name) const {
  std::lock_guard lock(mutex_);
  std::wstring path = L"\\\\.\\";
  for (const char c : port_name)
    path += static_cast<wchar_t>(c);
  const auto it = ports_.find(path);
  return it == ports_.end() ? Asked{} : it->second.asked;
}

uint64_t LineCommDriver::WaitCommEventCalls() const {
  std::lock_guard lock(mutex_);
  return wait_calls_;
}

// Refused calls count too. GetOverlappedResult adds one for each turn of its loop, so a call that
// has to wait counts more than once.
uint64_t LineCommDriver::CallCount() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int LineCommDriver::OpenDevices() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(devices_.size());
}

bool LineCommDriver::Failing(Call call) {
  const auto it = failures_.find(call);
  return it != failures_.end() && it->second != 0;
}

// The frame of the calls that finish at once. `body` runs with `mutex_` held, so it must not take
// it again, and returns 0 or the error. A failure set with Fail comes before the check of the
// handle, so it is given even for an unplugged device.
BOOL LineCommDriver::OnDevice(HANDLE handle, Call call, const std::function<DWORD(Device*)>& body) {
  DWORD error = 0;
  {
    std::lock_guard lock(mutex_);
    ++calls_;
    Device* device = Find(handle);
    if (Failing(call)) {
      error = failures_[call];
    } else if (device == nullptr) {
      error = ERROR_ACCESS_DENIED;
    } else {
      error = body(device);
    }
  }
  return Answer(error);
}

// Needs `mutex_`. `vanished_too` lets an unplugged device still be closed and its aborted calls
// collected. The line is asked besides the flag, because the flag is set only when Update next
// runs.
LineCommDriver::Device* LineCommDriver::Find(HANDLE handle, bool vanished_too) {
  const auto it = devices_.find(handle);
  if (it == devices_.end() || it->second->closing) return nullptr;
  Device* device = it->second.get();
  if (!vanished_too && (device->vanished || device->line->ViewFromHost().vanished)) return nullptr;
  return device;
}

// Called with `mutex_` held. The result is written before the event is set, so a thread woken by
// the event finds it in place. The caller may then release the OVERLAPPED, so it must not be
// touched afterwards.
void LineCommDriver::End(OVERLAPPED* overlapped, DWORD error, DWORD bytes) {
  overlapped->Internal = error;
  overlapped->InternalHigh = bytes;
  ::SetEvent(overlapped->hEvent);
}

// ---- The driver's thread ----

void LineCommDriver::Drive(Device* device) {
  std::unique_lock lock(mutex_);
  while (!device->closing) {
    const int64_t next = Update(*device);
    // Nothing is expected, so only a notification can bring news. The wait needs no condition:
    // every wake, a spurious one included, leads back to Update.
    if (next == sim::LineModel::kNever) {
      changed_.wait(lock);
      continue;
    }
    const int64_t left = next - device->line->NowNs();
    // With 10 ms left this sleeps 8 ms and leaves the last 2 ms to yielding.
    if (left >= kCoarseWaitNs) {
      changed_.wait_for(lock, std::chrono::nanoseconds(left - kCoarseWaitNs / 2));
    } else if (left > 0) {
      // Unlocked while yielding, so that calls, and CloseHandle above all, can get in.
      lock.unlock();
      std::this_thread::yield();

      lock.lock();
    }
  }
}

// Runs on the driver's thread and inside WaitCommEvent, with `mutex_` held, and returns the time
// of the next expected change. Output moves first, so that the events and that time rest on the
// queue as it then stands.
int64_t LineCommDriver::Update(Device& device) {
  if (device.vanished) return sim::LineModel::kNever;
  sim::LineModel& line = *device.line;
  sim::LineModel::HostView view = line.ViewFromHost();
  if (view.vanished) {
    // Unplugged: the calls under way end as aborted, and every later one is refused.
    device.vanished = true;
    if (device.wait != nullptr) {
      *device.wait_mask = 0;
      End(std::exchange(device.wait, nullptr), ERROR_OPERATION_ABORTED, 0);
    }
    if (device.write != nullptr) {
      // The byte count tells the caller how much had reached the line's queue before the abort.
      End(std::exchange(device.write, nullptr), ERROR_OPERATION_ABORTED, device.write_done);
      device.write_left.clear();
    }
    return sim::LineModel::kNever;
  }
  if (device.write != nullptr && !device.write_left.empty()) {
    const std::optional<size_t> taken =
        line.QueueOutput(device.write_left.data(), device.write_left.size());
    if (taken && *taken > 0) {
      device.write_left.erase(0, *taken);
      device.write_done += static_cast<DWORD>(*taken);
      // The queue has just changed. The old view could still show it empty and raise EV_TXEMPTY
      // before the new bytes are sent.
      view = line.ViewFromHost();
    }
  }
  // A write ends when its last byte is queued, not when it is sent; the sending is what EV_TXEMPTY
  // reports.
  if (device.write != nullptr && device.write_left.empty()) {
    End(std::exchange(device.write, nullptr), 0, device.write_done);
  }

  DWORD events = 0;
  // Both are running totals, so going from 5 seen to 9 arrived gives one EV_RXCHAR, not four.
  if (view.input_arrived > device.input_seen) {
    events |= EV_RXCHAR;
    device.input_seen = view.input_arrived;
  }
  // The rest of a pending write counts as output, so a queue that runs empty before the rest is in
  // raises no EV_TXEMPTY.
  const bool busy = view.queued > 0 || !device.write_left.empty();
  if (device.output_busy && !busy) events |= EV_TXEMPTY;
  device.output_busy = busy;
  // Comparing counts instead of levels also catches a CTS that fell and rose again between two
  // looks.
  if (view.cts_changes != device.cts_seen) {
    if (options_.reports_cts) events |= EV_CTS;
    device.cts_seen = view.cts_changes;
  }
  // Watched events are kept until a wait takes them, so one that comes between two waits is not
  // lost. One outside the mask is dropped for good, as the values it was judged by have already
  // moved on.
  device.history |= events & device.mask;
  // Under any other behaviour a pending wait is ended only by a new mask, a cancel, closing or
  // unplugging.
  if (device.wait != nullptr && device.history != 0 && options_.events == EventBehaviour::kDriver) {
    *device.wait_mask = std::exchange(device.history, 0);
    End(std::exchange(device.wait, nullptr), 0, 0);
  }

  int64_t next = std::min(view.next_input_ns, view.next_cts_ns);
  if (!device.write_left.empty()) next = std::min(next, view.next_output_ns);
  // The later time is taken: with the next output at 5 ms and the other bound at 8 ms, this asks
  // for 8 ms. A write with bytes left still asks for 5 ms through the line above.
  if (busy) next = std::min(next, std::max(view.next_output_ns, view.queue_empty_not_before_ns));
  return next;
}

// ---- Win32Comm ----

HANDLE LineCommDriver::CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                                   DWORD disposition, DWORD flags, HANDLE) {
  Device* opened = nullptr;
  DWORD error = 0;
  {
    std::lock_guard lock(mutex_);
    ++calls_;
    const auto it = ports_.find(name);
    if (Failing(Call::kCreateFile)) {
      error = failures_[Call::kCreateFile];
    } else if (it == ports_.end() || it->second.line->ViewFromHost().vanished) {
      error = ERROR_FILE_NOT_FOUND;
    } else {
      Port& port = it->second;
      // Recorded before the check for another handle, so a refused open shows here too, while
      // `opens` counts only those that succeed.
      port.asked.access = access;
      port.asked.share = share;
      port.asked.disposition = disposition;
      port.asked.flags = flags;
      // A comm device is open for one handle at a time, whatever the share mode.
      const bool in_use = std::any_of(devices_.begin(), devices_.end(),
                                      [&](const auto& open) { return open.second->port == &port; });
      if (in_use) {
        error = ERROR_ACCESS_DENIED;
      } else {
        try {
          // May throw, so it comes before anything is stored: a refused open leaves no device
          // behind.
          port.line->OpenHost();
          auto device = std::make_unique<Device>();
          device->port = &port;
          device->line = port.line;
          opened = device.get();
          devices_[reinterpret_cast<HANDLE>(opened)] = std::move(device);
          ++port.asked.opens;
        } catch (const verup::EComPort&) {
          error = ERROR_ACCESS_DENIED;  // the line's host end is open elsewhere
        }
      }
    }
  }
  if (opened == nullptr) {
    ::SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The line's news wakes the driver's thread; set before it starts, so that none is missed.
  opened->line->SetHostListener([this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  // Not held while the listener is set, because the listener takes the same mutex. Drive starts by
  // taking it too, so `thread` is assigned before its loop begins.
  std::lock_guard lock(mutex_);
  opened->thread = std::thread(&LineCommDriver::Drive, this, opened);
  return reinterpret_cast<HANDLE>(opened);
}

BOOL LineCommDriver::CloseHandle(HANDLE handle) {
  Device* device = nullptr;
  {
    std::lock_guard lock(mutex_);
    ++calls_;
    device = Find(handle, true);
    if (device == nullptr) return Answer(ERROR_INVALID_HANDLE);
    // From here on Find refuses the handle, so no new call can start on a device that is about to
    // be freed.
    device->closing = true;
    changed_.notify_all();
  }
  // Joined without the lock, which Drive needs in order to see `closing` and return. After this no
  // Update can touch the device.
  device->thread.join();
  device->line->SetHostListener(nullptr);
  std::lock_guard lock(mutex_);
  // Closing ends the calls still under way.
  if (device->wait != nullptr) {
    *device->wait_mask = 0;
    End(device->wait, ERROR_OPERATION_ABORTED, 0);
  }
  if (device->write != nullptr) End(device->write, ERROR_OPERATION_ABORTED, device->write_done);
  device->line->SetDtr(false);
  device->line->CloseHost();
  // Frees the device; `device` points at nothing from here on.
  devices_.erase(handle);
  return TRUE;
}

BOOL LineCommDriver::GetCommState(HANDLE handle, LPDCB dcb) {
  return OnDevice(handle, Call::kGetCommState, [&](Device* device) -> DWORD {
    *dcb = device->dcb;
    return 0;
  });
}

BOOL LineCommDriver::SetCommState(HANDLE handle, LPDCB dcb) {
  return OnDevice(handle, Call::kSetCommState, [&](Device* device) -> DWORD {
    DWORD error = 0;
    // A refused state changes neither the device nor the record of what was asked.
    if (dcb->BaudRate == 0 || dcb->ByteSize < 5 || dcb->ByteSize > 8 ||
        dcb->XonChar == dcb->XoffChar) {
      error = ERROR_INVALID_PARAMETER;  // as a serial driver refuses them
    } else {
      device->dcb = *dcb;
      device->port->asked.dcb = *dcb;
      device->port->asked.dcb_set = true;
      device->line->ConfigureHost(static_cast<int>(dcb->BaudRate));
      // Only these two modes move DTR; with DTR_CONTROL_HANDSHAKE it stays as it was.
      if (dcb->fDtrControl == DTR_CONTROL_ENABLE) device->line->SetDtr(true);
      if (dcb->fDtrControl == DTR_CONTROL_DISABLE) device->line->SetDtr(false);
    }
    return error;
  });
}

// The sizes are only recorded; they do not change how much the line's queue takes.
BOOL LineCommDriver::SetupComm(HANDLE handle, DWORD in_queue, DWORD out_queue) {
  return OnDevice(handle, Call::kSetupComm, [&](Device* device) -> DWORD {
    device->port->asked.in_queue = in_queue;
    device->port->asked.out_queue = out_queue;
    return 0;
  });
}

// Recorded but not acted on: ReadFile ends at once whatever the limits say.
BOOL LineCommDriver::SetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  return OnDevice(handle, Call::kSetCommTimeouts, [&](Device* device) -> DWORD {
    device->port->asked.timeouts = *timeouts;
    return 0;
  });
}

BOOL LineCommDriver::SetCommMask(HANDLE handle, DWORD mask) {
  return OnDevice(handle, Call::kSetCommMask, [&](Device* device) -> DWORD {
    device->mask = mask;
    device->port->asked.mask = mask;
    // Events gathered under the old mask are dropped, so the next wait reports only what comes
    // after this call.
    device->history = 0;
    // A new mask ends the wait under way with no event.
    if (device->wait != nullptr) {
      *device->wait_mask = 0;
      End(std::exchange(device->wait, nullptr), 0, 0);
    }
    return 0;
  });
}

BOOL LineCommDriver::WaitCommEvent(HANDLE handle, LPDWORD mask, LPOVERLAPPED overlapped) {
  DWORD error = 0;
  {
    std::lock_guard lock(mutex_);
    ++calls_;
    ++wait_calls_;
    Device* device = Find(handle);
    if (device == nullptr) {
      error = ERROR_ACCESS_DENIED;
    } else if (device->wait != nullptr) {
      error = ERROR_INVALID_PARAMETER;  // one wait at a time
    } else if (options_.events == EventBehaviour::kWineLike) {
      *mask = 0;
      // The wait succeeds at once with an empty mask, so a port that relied on events alone would
      // learn nothing.
      End(overlapped, 0, 0);
    } else {
      // Catches up first, so that a change the driver's thread has not yet seen ends this call
      // now.
      Update(*device);
      if (device->history != 0 && options_.events == EventBehaviour::kDriver) {
        *mask = std::exchange(device->history, 0);
        End(overlapped, 0, 0);
      } else {
        overlapped->Internal = kUnderWay;
        device->wait = overlapped;
        device->wait_mask = mask;
        error = ERROR_IO_PENDING;
        // Makes the driver's thread look again and work out afresh how long to sleep.
        changed_.notify_all();
      }
    }
  }
  return Answer(error);
}

BOOL LineCommDriver::ReadFile(HANDLE handle, LPVOID data, DWORD count, LPDWORD read,
                              LPOVERLAPPED overlapped) {
  DWORD error = 0;
  {
    std::lock_guard lock(mutex_);
    ++calls_;
    Device* device = Find(handle);
    std::optional<size_t> taken;
    if (device != nullptr) taken = device->line->TakeInput(static_cast<char*>(data), count);
    // A line with no bytes to give is no failure: the read then succeeds with 0.
    if (!taken) {
      error = ERROR_ACCESS_DENIED;
    } else {
      // The time limits the port sets make a read end at once with what is there.
      char* const begin = static_cast<char*>(data);
      char* end = begin + *taken;
      // NULs are removed after leaving the line: 'A', NUL, 'B' takes three bytes and gives the
      // caller two.
      if (device->dcb.fNull && !options_.keeps_nul) end = std::remove(begin, end, '\0');
      const DWORD got = static_cast<DWORD>(end - begin);
      End(overlapped, 0, got);
      // The result is already in `overlapped`, but the caller is told to wait and has to fetch the
      // count with GetOverlappedResult; `read` stays untouched.
      if (options_.reads_pending) {
        error = ERROR_IO_PENDING;
      } else if (read != nullptr) {
        *read = got;
      }
    }
  }
  return Answer(error);
}

BOOL LineCommDriver::WriteFile(HANDLE handle, LPCVOID data, DWORD count, LPDWORD written,
                               LPOVERLAPPED overlapped) {
  DWORD error = 0;
  {
    std::lock_guard lock(mutex_);
    ++calls_;
    Device* device = Find(handle);
    std::optional<size_t> taken;
    const char* bytes = static_cast<const char*>(data);
    // While a write is pending nothing more is queued, which keeps the bytes in order.
    if (device != nullptr && device->write == nullptr) {
      taken = device->line->QueueOutput(bytes, count);
    }
    if (!taken) {
      error = device != nullptr && device->write != nullptr ? ERROR_INVALID_PARAMETER
                                                            : ERROR_ACCESS_DENIED;
    } else {
      // Set here and not left to Update: the line could send everything before the driver's thread
      // looks, and the step to idle, with its EV_TXEMPTY, would be missed.
      if (*taken > 0) device->output_busy = true;
      if (*taken == count) {
        End(overlapped, 0, count);
        if (written != nullptr) *written = count;
      } else {
        // The rest goes into the queue as the line makes room; the write ends when it is in.
        overlapped->Internal = kUnderWay;
        device->write = overlapped;
        // Copied, so the rest no longer depends on the caller's buffer. Of 10 bytes with 6 taken,
        // 4 are kept here and `write_done` starts at 6.
        device->write_left.assign(bytes + *taken, count - *taken);
        device->write_done = static_cast<DWORD>(*taken);
        error = ERROR_IO_PENDING;
      }
      changed_.notify_all();
    }
  }
  return Answer(error);
}

BOOL LineCommDriver::GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped,
                                         LPDWORD transferred, BOOL wait) {
  // The state is read under the lock, but the event is waited for without it, so that the driver's
  // thread can end the operation. After each wake the state is read again.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      ++calls_;
      if (Find(handle, true) == nullptr) return Answer(ERROR_INVALID_HANDLE);
      if (overlapped->Internal != kUnderWay || !wait) break;
    }
    ::WaitForSingleObject(overlapped->hEvent, INFINITE);
  }
  DWORD error = 0;
  {
    std::lock_guard lock(mutex_);
    // Reached only when the caller chose not to wait; `*transferred` is then left alone.
    if (overlapped->Internal == kUnderWay) {
      error = ERROR_IO_INCOMPLETE;
    } else {
      *transferred = static_cast<DWORD>(overlapped->InternalHigh);
      // An aborted write answers FALSE with ERROR_OPERATION_ABORTED, yet its byte count has been
      // given.
      error = static_cast<DWORD>(overlapped->Internal);
    }
  }
  return Answer(error);
}

BOOL LineCommDriver::CancelIoEx(HANDLE handle, LPOVERLAPPED overlapped) {
  // Stands unless something is cancelled below, as when the operation ended just before; its own
  // result is then kept.
  DWORD error = ERROR_NOT_FOUND;
  {
    std::lock_guard lock(mutex_);
    ++calls_;
    Device* device = Find(handle, true);
    if (device == nullptr) {
      error = ERROR_INVALID_HANDLE;
    } else {
      if (device->wait != nullptr && (overlapped == nullptr || overlapped == device->wait)) {
        *device->wait_mask = 0;
        End(std::exchange(device->wait, nullptr), ERROR_OPERATION_ABORTED, 0);
        error = 0;
      }
      // Not an else: a null `overlapped` cancels the wait and the write together. Bytes already in
      // the line's queue stay there.
      if (device->write != nullptr && (overlapped == nullptr || overlapped == device->write)) {
        End(std::exchange(device->write, nullptr), ERROR_OPERATION_ABORTED, device->write_done);
        device->write_left.clear();
        error = 0;
      }
    }
  }
  return Answer(error);
}

BOOL LineCommDriver::ClearCommError(HANDLE handle, LPDWORD errors, LPCOMSTAT status) {
  return OnDevice(handle, Call::kClearCommError, [&](Device* device) -> DWORD {
    const sim::LineModel::HostView view = device->line->ViewFromHost();
    if (errors != nullptr) *errors = 0;
    if (status != nullptr) {
      *status = COMSTAT{};
      status->cbInQue = static_cast<DWORD>(view.input_ready);
      // Bytes of a pending write count as well: 4 queued and 6 still waiting give 10.
      status->cbOutQue =
          static_cast<DWORD>(view.queued) + static_cast<DWORD>(device->write_left.size());
      status->fCtsHold = !view.cts && status->cbOutQue > 0 ? 1 : 0;
    }
    return 0;
  });
}

BOOL LineCommDriver::GetCommModemStatus(HANDLE handle, LPDWORD status) {
  return OnDevice(handle, Call::kGetCommModemStatus, [&](Device* device) -> DWORD {
    DWORD error = 0;
    if (options_.events == EventBehaviour::kWineLike) {
      error = ERROR_NOT_SUPPORTED;
    } else if (const std::optional<bool> cts = device->line->HostCts()) {
      *status = *cts ? MS_CTS_ON : 0;
    } else {
      // The line gave no CTS state, which is told apart from CTS being off.
      error = ERROR_GEN_FAILURE;
    }
    return error;
  });
}

BOOL LineCommDriver::PurgeComm(HANDLE handle, DWORD flags) {
  DWORD error = 0;
  {
    std::lock_guard lock(mutex_);
    ++calls_;
    Device* device = Find(handle);
    if (device == nullptr) {
      error = ERROR_ACCESS_DENIED;
    } else {
      sim::LineModel& line = *device->line;
      // PURGE_TXABORT ends the pending write and PURGE_TXCLEAR empties the queue. With the second
      // alone, the rest of a pending write still goes in later.
      if ((flags & PURGE_TXABORT) != 0 && device->write != nullptr) {
        End(std::exchange(device->write, nullptr), ERROR_OPERATION_ABORTED, device->write_done);
        device->write_left.clear();
      }
      line.FlushHost((flags & PURGE_RXCLEAR) != 0, (flags & PURGE_TXCLEAR) != 0);
      // Output thrown away was not sent; without this the next Update would take the empty queue
      // for a drain and raise EV_TXEMPTY.
      if ((flags & PURGE_TXCLEAR) != 0) device->output_busy = false;
      // Input just dropped counts as reported, so no EV_RXCHAR announces bytes that can no longer
      // be read.
      if ((flags & PURGE_RXCLEAR) != 0) device->input_seen = line.ViewFromHost().input_arrived;
      changed_.notify_all();
    }
  }
  return Answer(error);
}

BOOL LineCommDriver::EscapeCommFunction(HANDLE handle, DWORD function) {
  return OnDevice(handle, Call::kEscapeCommFunction, [&](Device* device) -> DWORD {
    DWORD error = 0;
    if (options_.events == EventBehaviour::kWineLike) {
      error = ERROR_NOT_SUPPORTED;  // no modem lines to set
    } else if (function == SETDTR || function == CLRDTR) {
      device->line->SetDtr(function == SETDTR);
    } else {
      // DTR is the one line that can be set here; SETRTS, for example, is refused.
      error = ERROR_INVALID_PARAMETER;
    }
    return error;
  });
}

}  // namespace verup::serial::testing
