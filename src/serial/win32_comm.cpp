/*
 * Passes the serial port's device calls straight to Windows, through one stateless object that
 * SystemComm hands out by reference. Callers hold it as a Win32Comm, so another implementation can
 * take its place. Nothing is checked, retried or translated here: order of calls, buffer lifetimes
 * and error handling stay with the caller.
 */
#include "serial/win32_comm.h"

namespace verup::serial {
namespace {

// The leading :: in each body is needed: without it the name would find the member itself and
// recurse without end. Nothing may run between a call and its return that could overwrite the
// thread's last error, which callers read after a FALSE.
class SystemCalls : public Win32Comm {
 public:
  HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE template_file) override {
    return ::CreateFileW(name, access, share, security, disposition, flags, template_file);
  }
  BOOL CloseHandle(HANDLE device) override { return ::CloseHandle(device); }
  BOOL GetCommState(HANDLE device, LPDCB dcb) override { return ::GetCommState(device, dcb); }
  BOOL SetCommState(HANDLE device, LPDCB dcb) override { return ::SetCommState(device, dcb); }
  BOOL SetupComm(HANDLE device, DWORD in_queue, DWORD out_queue) override {
    return ::SetupComm(device, in_queue, out_queue);
  }
  BOOL SetCommTimeouts(HANDLE device, LPCOMMTIMEOUTS timeouts) override {
    return ::SetCommTimeouts(device, timeouts);
  }
  BOOL SetCommMask(HANDLE device, DWORD mask) override { return ::SetCommMask(device, mask); }
  // With an OVERLAPPED, FALSE and ERROR_IO_PENDING mean the wait has started; `mask` and
  // `overlapped` must then stay valid until it completes.
  BOOL WaitCommEvent(HANDLE device, LPDWORD mask, LPOVERLAPPED overlapped) override {
    return ::WaitCommEvent(device, mask, overlapped);
  }
  BOOL ReadFile(HANDLE device, LPVOID data, DWORD count, LPDWORD read,
                LPOVERLAPPED overlapped) override {
    return ::ReadFile(device, data, count, read, overlapped);
  }
  BOOL WriteFile(HANDLE device, LPCVOID data, DWORD count, LPDWORD written,
                 LPOVERLAPPED overlapped) override {
    return ::WriteFile(device, data, count, written, overlapped);
  }
  BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred,
                           BOOL wait) override {
    return ::GetOverlappedResult(device, overlapped, transferred, wait);
  }
  // Only requests cancellation: the OVERLAPPED and its buffer stay in use until the operation has
  // completed. A null `overlapped` cancels all of this process's pending I/O on the handle.
  BOOL CancelIoEx(HANDLE device, LPOVERLAPPED overlapped) override {
    return ::CancelIoEx(device, overlapped);
  }
  BOOL ClearCommError(HANDLE device, LPDWORD errors, LPCOMSTAT status) override {
    return ::ClearCommError(device, errors, status);
  }
  BOOL GetCommModemStatus(HANDLE device, LPDWORD status) override {
    return ::GetCommModemStatus(device, status);
  }
  BOOL PurgeComm(HANDLE device, DWORD flags) override { return ::PurgeComm(device, flags); }
  BOOL EscapeCommFunction(HANDLE device, DWORD function) override {
    return ::EscapeCommFunction(device, function);
  }
};

}  // namespace

Win32Comm& SystemComm() {
  // Built on the first call, which C++ makes safe between threads; having no fields, it needs no
  // lock afterwards.
  static SystemCalls calls;
  return calls;
}

}  // namespace verup::serial
