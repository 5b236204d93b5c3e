// The Windows port on the system's own comm calls, run under Wine on a pseudo-terminal that Wine
// maps as a COM port, with the adapter simulator (verup-sim) on its other end: what Wine's
// serial emulation does to the port. Runs when VERUP_WINE_PTY_PORT names the mapped port
// (run_wine_pty_test.sh sets it all up); skipped otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "event_recorder.h"
#include "queue_dispatcher.h"
#include "serial/win32_com_port.h"

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;

// The system's calls, counted.
class CountedSystemComm : public Win32Comm {
 public:
  // Like the other overrides, this hands its arguments on unchanged and returns the system's own
  // result, so the port behaves as it would without the counting.
  HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE template_file) override {
    return Count(
        system_.CreateFileW(name, access, share, security, disposition, flags, template_file));
  }
  BOOL CloseHandle(HANDLE device) override { return Count(system_.CloseHandle(device)); }
  BOOL GetCommState(HANDLE device, LPDCB dcb) override {
    return Count(system_.GetCommState(device, dcb));
  }
  BOOL SetCommState(HANDLE device, LPDCB dcb) override {
    return Count(system_.SetCommState(device, dcb));
  }
  BOOL SetupComm(HANDLE device, DWORD in_queue, DWORD out_queue) override {
    return Count(system_.SetupComm(device, in_queue, out_queue));
  }
  BOOL SetCommTimeouts(HANDLE device, LPCOMMTIMEOUTS timeouts) override {
    return Count(system_.SetCommTimeouts(device, timeouts));
  }
  BOOL SetCommMask(HANDLE device, DWORD mask) override {
    return Count(system_.SetCommMask(device, mask));
  }
  // Counted twice: in waits_ before the call, so that one which has not returned yet already
  // shows, and in calls_ once it has returned.
  BOOL WaitCommEvent(HANDLE device, LPDWORD mask, LPOVERLAPPED overlapped) override {
    ++waits_;
    const BOOL ended = system_.WaitCommEvent(device, mask, overlapped);
    if (!ended) {
      // The code is read straight after the call, before anything else can replace it, and set
      // again for the port. For an overlapped wait FALSE may only mean ERROR_IO_PENDING, which the
      // caller has to tell from a real failure.
      const DWORD error = ::GetLastError();
      wait_error_ = error;
      ::SetLastError(error);
    }
    return Count(ended);
  }
  BOOL ReadFile(HANDLE device, LPVOID data, DWORD count, LPDWORD read,
                LPOVERLAPPED overlapped) override {
    return Count(system_.ReadFile(device, data, count, read, overlapped));
  }
  BOOL WriteFile(HANDLE device, LPCVOID data, DWORD count, LPDWORD written,
                 LPOVERLAPPED overlapped) override {
    return Count(system_.WriteFile(device, data, count, written, overlapped));
  }
  BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred,
                           BOOL wait) override {
    return Count(system_.GetOverlappedResult(device, overlapped, transferred, wait));
  }
  BOOL CancelIoEx(HANDLE device, LPOVERLAPPED overlapped) override {
    return Count(system_.CancelIoEx(device, overlapped));
  }
  BOOL ClearCommError(HANDLE device, LPDWORD errors, LPCOMSTAT status) override {
    return Count(system_.ClearCommError(device, errors, status));
  }
  BOOL GetCommModemStatus(HANDLE device, LPDWORD status) override {
    return Count(system_.GetCommModemStatus(device, status));
  }
  BOOL PurgeComm(HANDLE device, DWORD flags) override {
    return Count(system_.PurgeComm(device, flags));
  }
  BOOL EscapeCommFunction(HANDLE device, DWORD function) override {
    return Count(system_.EscapeCommFunction(device, function));
  }

  uint64_t Calls() const { return calls_; }
  uint64_t Waits() const { return waits_; }
  DWORD WaitError() const { return wait_error_; }  // the last failure of WaitCommEvent

 private:
  // The system call is the argument, so it has returned before the count rises, and failed calls
  // count too. Nothing here makes a system call of its own, so the caller can still read the last
  // error. A template because CreateFileW returns a HANDLE and the others a BOOL.
  template <typename Result>
  Result Count(Result result) {
    ++calls_;
    return result;
  }

  // A reference, not owned: the object behind SystemComm() must outlive this one.
  Win32Comm& system_ = SystemComm();
  // The counters are atomic because the test reads them while the port's watcher may be making
  // calls.
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> waits_{0};
  // A later success does not reset it; 0 means that no wait has returned FALSE with an error code
  // so far.
  std::atomic<DWORD> wait_error_{0};
};

TEST(WinePseudoTerminalTest, DialogueWithTheSimulatorThroughWinesSerialPort) {
  const char* port_name = std::getenv("VERUP_WINE_PTY_PORT");
  if (port_name == nullptr) GTEST_SKIP() << "VERUP_WINE_PTY_PORT names no mapped port";
  // The port holds on to the queue and the counting driver, so both are declared before it and are
  // destroyed after it.
  QueueDispatcher ui;
  CountedSystemComm comm;
  Win32ComPort port(ui, comm);
  EventRecorder recorder(ui);
  // Attached before Open, so that the CTS report made on opening is not missed.
  recorder.Attach(port);
  port.SetPort(port_name);
  port.SetBaudRate(115200);
  ASSERT_NO_THROW(port.Open());

  // Wine reads no modem lines on a pseudo-terminal: CTS counts as on, said once.
  ASSERT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kCts) > 0; }));
  // Nothing has been written yet, so the CTS report is expected at the front of the record.
  EXPECT_EQ(recorder.Events().front().value, 1);
  EXPECT_EQ(port.LineCts(), std::optional<bool>(true));

  const std::string first = "ATE0Q0V1\\Q3\r";
  // The whole command must be taken by one call, since nothing here sends the rest after a short
  // write.
  ASSERT_EQ(port.Write(first.data(), static_cast<int>(first.size())),
            static_cast<int>(first.size()));
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 1; }));
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Received().find("OK\r\n") != std::string::npos; }))
      << recorder.Received();

  const std::string version = "AT\\I\r";
  ASSERT_EQ(port.Write(version.data(), static_cast<int>(version.size())),
            static_cast<int>(version.size()));
  // The recorder's count runs on from the first command, so the second transmit-empty makes it 2.
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Count(LineEvent::kTxEmpty) == 2; }));
  // The received text still holds the first command's OK, so only an OK after the version number
  // ends the wait. With "\r\nOK\r\n1.00\r\n" the last OK is at 2 and "1.00" at 6, so it goes on; a
  // further "OK\r\n" at 12 ends it.
  EXPECT_TRUE(ui.RunUntil([&] {
    return recorder.Received().find("1.00") != std::string::npos &&
           recorder.Received().rfind("OK\r\n") > recorder.Received().find("1.00");
  })) << recorder.Received();

  // Idle: the watcher must neither spin on WaitCommEvent nor on anything else.
  ui.RunFor(milliseconds(50));
  // The starting figures are taken after the 50 ms pause, so that calls trailing the dialogue do
  // not count as idle ones.
  const uint64_t waits = comm.Waits();
  const uint64_t calls = comm.Calls();
  ui.RunFor(milliseconds(200));
  // The wait count covers the whole run since the port was opened, the call count only the idle
  // stretch. The checks below read the counters again, so their figures can be slightly higher
  // than the printed ones.
  std::printf(
      "under Wine: WaitCommEvent called %llu times in all (last error %lu), %llu calls in "
      "200 ms idle\n",
      static_cast<unsigned long long>(comm.Waits()), static_cast<unsigned long>(comm.WaitError()),
      static_cast<unsigned long long>(comm.Calls() - calls));
  EXPECT_LE(comm.Waits() - waits, 1u);
  // 100 calls in 200 ms is one every 2 ms on average, which leaves room for polling every few
  // milliseconds but not for a tight loop.
  EXPECT_LE(comm.Calls() - calls, 100u);
  port.Close();
  EXPECT_FALSE(port.Connected());
}

}  // namespace
}  // namespace verup::serial::testing
