// The Win32 calls the Windows serial port makes on its device, and nothing else: the system's
// own (SystemComm) in the program, a driver over a line model in tests. Each call is the Win32
// function of the same name, with its arguments, result and last-error value. Kernel events and
// waits on them are not here: a fake completes overlapped calls by signalling their real events.
#pragma once

#include <windows.h>

namespace verup::serial {

class Win32Comm {
 public:
  virtual ~Win32Comm() = default;
  virtual HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE template_file) = 0;
  virtual BOOL CloseHandle(HANDLE device) = 0;
  virtual BOOL GetCommState(HANDLE device, LPDCB dcb) = 0;
  virtual BOOL SetCommState(HANDLE device, LPDCB dcb) = 0;
  virtual BOOL SetupComm(HANDLE device, DWORD in_queue, DWORD out_queue) = 0;
  virtual BOOL SetCommTimeouts(HANDLE device, LPCOMMTIMEOUTS timeouts) = 0;
  virtual BOOL SetCommMask(HANDLE device, DWORD mask) = 0;
  virtual BOOL WaitCommEvent(HANDLE device, LPDWORD mask, LPOVERLAPPED overlapped) = 0;
  virtual BOOL ReadFile(HANDLE device, LPVOID data, DWORD count, LPDWORD read,
                        LPOVERLAPPED overlapped) = 0;
  virtual BOOL WriteFile(HANDLE device, LPCVOID data, DWORD count, LPDWORD written,
                         LPOVERLAPPED overlapped) = 0;
  virtual BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred,
                                   BOOL wait) = 0;
  virtual BOOL CancelIoEx(HANDLE device, LPOVERLAPPED overlapped) = 0;
  virtual BOOL ClearCommError(HANDLE device, LPDWORD errors, LPCOMSTAT status) = 0;
  virtual BOOL GetCommModemStatus(HANDLE device, LPDWORD status) = 0;
  virtual BOOL PurgeComm(HANDLE device, DWORD flags) = 0;
  virtual BOOL EscapeCommFunction(HANDLE device, DWORD function) = 0;
};

// The calls of the running system.
Win32Comm& SystemComm();

}  // namespace verup::serial
