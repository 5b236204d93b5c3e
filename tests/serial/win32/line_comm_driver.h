// A Windows comm driver over line models, for the Windows port's tests: the Win32Comm calls on
// devices \\.\COMn, each the host's end of a sim::LineModel. Like a serial driver it opens a
// device for one handle only, takes the DCB, queue sizes, time limits and event mask, counts
// its queues in ClearCommError, holds output while CTS is off (the line does), drops received NUL
// bytes under fNull, and ends overlapped ReadFile, WriteFile and WaitCommEvent calls by filling
// in their OVERLAPPED and signalling its event. Events that happen while no WaitCommEvent is
// under way are kept for the next one. A thread per open device follows the line's time.
//
// Driver behaviours seen in the field are settings: Wine's on a pseudo-terminal (the modem status
// unsupported, every WaitCommEvent ending at once with an empty mask), a driver whose
// WaitCommEvent never ends, and one that never reports EV_CTS although its modem status follows
// the line.
//
// OVERLAPPED.Internal holds the Win32 error of an ended call here (STATUS_PENDING while under
// way); this driver's GetOverlappedResult reads it back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serial/win32_comm.h"
#include "sim/line_model.h"

namespace verup::serial::testing {

class LineCommDriver : public Win32Comm {
 public:
  enum class EventBehaviour {
    kDriver,    // WaitCommEvent ends when a watched event happens
    kWineLike,  // ends at once with mask 0, every time; GetCommModemStatus is unsupported
    kSilent,    // never ends until cancelled
  };
  struct Options {
    EventBehaviour events = EventBehaviour::kDriver;
    bool keeps_nul = false;      // ignores fNull, as some drivers do
    bool reads_pending = false;  // ReadFile answers ERROR_IO_PENDING and ends at once
    bool reports_cts = true;     // false: CTS changes never end a WaitCommEvent (no EV_CTS)
  };
  // Calls the tests can make fail.
  enum class Call {
    kCreateFile,
    kSetupComm,
    kGetCommState,
    kSetCommState,
    kSetCommTimeouts,
    kSetCommMask,
    kClearCommError,
    kGetCommModemStatus,
    kEscapeCommFunction,
  };
  // What the port asked of a device, kept after it closed.
  struct Asked {
    DWORD access = 0;
    DWORD share = 0xFFFFFFFF;
    DWORD disposition = 0;
    DWORD flags = 0;
    DCB dcb{};
    bool dcb_set = false;
    DWORD in_queue = 0;
    DWORD out_queue = 0;
    COMMTIMEOUTS timeouts{};
    DWORD mask = 0;
    int opens = 0;
  };

  LineCommDriver();
  explicit LineCommDriver(Options options);
  // Every device must have been closed.
  ~LineCommDriver() override;
  LineCommDriver(const LineCommDriver&) = delete;
  LineCommDriver& operator=(const LineCommDriver&) = delete;

  // \\.\<port_name> opens the host's end of `line`.
  void Attach(const std::string& port_name, sim::LineModel& line);
  // Makes every later `call` fail with `error` (0: no more).
  void Fail(Call call, DWORD error);

  Asked AskedOf(const std::string& port_name) const;
  uint64_t WaitCommEventCalls() const;
  uint64_t CallCount() const;  // every call of the table so far
  int OpenDevices() const;

  // ---- Win32Comm ----
  HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE template_file) override;
  BOOL CloseHandle(HANDLE device) override;
  BOOL GetCommState(HANDLE device, LPDCB dcb) override;
  BOOL SetCommState(HANDLE device, LPDCB dcb) override;
  BOOL SetupComm(HANDLE device, DWORD in_queue, DWORD out_queue) override;
  BOOL SetCommTimeouts(HANDLE device, LPCOMMTIMEOUTS timeouts) override;
  BOOL SetCommMask(HANDLE device, DWORD mask) override;
  BOOL WaitCommEvent(HANDLE device, LPDWORD mask, LPOVERLAPPED overlapped) override;
  BOOL ReadFile(HANDLE device, LPVOID data, DWORD count, LPDWORD read,
                LPOVERLAPPED overlapped) override;
  BOOL WriteFile(HANDLE device, LPCVOID data, DWORD count, LPDWORD written,
                 LPOVERLAPPED overlapped) override;
  BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred,
                           BOOL wait) override;
  BOOL CancelIoEx(HANDLE device, LPOVERLAPPED overlapped) override;
  BOOL ClearCommError(HANDLE device, LPDWORD errors, LPCOMSTAT status) override;
  BOOL GetCommModemStatus(HANDLE device, LPDWORD status) override;
  BOOL PurgeComm(HANDLE device, DWORD flags) override;
  BOOL EscapeCommFunction(HANDLE device, DWORD function) override;

 private:
  struct Port {
    sim::LineModel* line = nullptr;
    Asked asked;
  };
  struct Device;

  // The open device behind `handle`; caller holds mutex_. Nothing for a device whose line has
  // vanished (unless `vanished_too`): its calls fail with ERROR_ACCESS_DENIED, as an unplugged
  // device's do.
  Device* Find(HANDLE handle, bool vanished_too = false);
  bool Failing(Call call);
  // One call on an open device under the driver's lock, as a driver answers it: the failure set
  // for `call`, else ERROR_ACCESS_DENIED for a device that is not open (or has vanished), else
  // what `body` returns (0: done). The call's BOOL, with the error set as Windows sets it.
  BOOL OnDevice(HANDLE handle, Call call, const std::function<DWORD(Device*)>& body);
  // The driver's thread of an open device: follows the line and ends calls as it goes.
  void Drive(Device* device);
  // Brings the device up to the line's state now; the time of the next change to look at.
  int64_t Update(Device& device);
  static void End(OVERLAPPED* overlapped, DWORD error, DWORD bytes);

  const Options options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::wstring, Port> ports_;
  std::map<HANDLE, std::unique_ptr<Device>> devices_;
  std::map<Call, DWORD> failures_;
  uint64_t wait_calls_ = 0;
  uint64_t calls_ = 0;
};

}  // namespace verup::serial::testing
