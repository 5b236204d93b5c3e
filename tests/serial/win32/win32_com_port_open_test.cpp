// Opening the Windows port: the device and the settings it asks of the driver, and the openings
// that must fail and leave nothing behind.
#include <optional>
#include <ostream>
#include <string>

#include "win32_port_fixture.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;
using Call = LineCommDriver::Call;

size_t ThreadCount() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
  ::CloseHandle(snapshot);
  return count;
}

class SpeedTest : public Win32PortTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpeedTest, OpensTheDeviceAloneWithTheLineSettings) {
  EXPECT_FALSE(line.Dtr());
  OpenPort(GetParam());
  ASSERT_TRUE(port.Connected());
  const LineCommDriver::Asked asked = driver.AskedOf("COM1");
  EXPECT_EQ(asked.share, 0u) << "not for exclusive use";
  EXPECT_EQ(asked.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
  EXPECT_EQ(asked.disposition, static_cast<DWORD>(OPEN_EXISTING));
  EXPECT_NE(asked.flags & FILE_FLAG_OVERLAPPED, 0u);

  // The driver's state was left odd by another program: every field the line needs is set.
  ASSERT_TRUE(asked.dcb_set);
  const DCB& dcb = asked.dcb;
  EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(GetParam()));
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fParity, 0u);
  EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
  EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
  EXPECT_EQ(dcb.fDsrSensitivity, 0u);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fInX, 0u);
  EXPECT_EQ(dcb.fErrorChar, 0u);
  EXPECT_EQ(dcb.fNull, 1u);
  EXPECT_EQ(dcb.fAbortOnError, 0u);

  EXPECT_EQ(asked.in_queue, 1024u);
  EXPECT_EQ(asked.out_queue, 1024u);
  // A read returns at once with what is there; a write ends after 100 ms a byte + 1000 ms.
  EXPECT_EQ(asked.timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(asked.timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(asked.timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(asked.timeouts.WriteTotalTimeoutMultiplier, 100u);
  EXPECT_EQ(asked.timeouts.WriteTotalTimeoutConstant, 1000u);
  EXPECT_EQ(asked.mask, static_cast<DWORD>(EV_RXCHAR | EV_TXEMPTY | EV_CTS));

  EXPECT_TRUE(line.Dtr());
  EXPECT_EQ(port.LineCts(), std::optional<bool>(true));
  port.Close();
  EXPECT_FALSE(line.Dtr());
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedTest, ::testing::Values(38400, 115200));

struct RefusedCase {
  const char* what;
  const char* port;
  int bps;
  // A driver call that fails with `error`; none when error is 0.
  Call call;
  DWORD error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.what;
}

class RefusedOpenTest : public Win32PortTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedOpenTest, ThrowsAndLeavesNothingOpen) {
  const RefusedCase& c = GetParam();
  recorder.Attach(port);
  if (c.error != 0) driver.Fail(c.call, c.error);
  port.SetPort(c.port);
  port.SetBaudRate(c.bps);
  EXPECT_THROW(port.Open(), verup::EComPort);
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(driver.OpenDevices(), 0);
  EXPECT_FALSE(line.HostOpen());
  EXPECT_THROW(port.Write("AT\r", 3), verup::EComPort);
  ui.RunFor(milliseconds(50));
  EXPECT_TRUE(recorder.Events().empty());

  // The refusal had this reason and no other: without it the same port opens.
  if (c.error != 0) {
    driver.Fail(c.call, 0);
    EXPECT_NO_THROW(port.Open());
    EXPECT_TRUE(port.Connected());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedOpenTest,
    ::testing::Values(
        RefusedCase{"unsupported speed", "COM1", 9600, Call::kCreateFile, 0},
        RefusedCase{"unknown port name", "LPT1", 115200, Call::kCreateFile, 0},
        RefusedCase{"no such device", "COM2", 115200, Call::kCreateFile, 0},
        RefusedCase{"held by another program", "COM1", 115200, Call::kCreateFile,
                    ERROR_ACCESS_DENIED},
        RefusedCase{"queues refused", "COM1", 115200, Call::kSetupComm, ERROR_INVALID_PARAMETER},
        RefusedCase{"state unreadable", "COM1", 115200, Call::kGetCommState, ERROR_GEN_FAILURE},
        RefusedCase{"settings refused", "COM1", 38400, Call::kSetCommState,
                    ERROR_INVALID_PARAMETER},
        RefusedCase{"time limits refused", "COM1", 115200, Call::kSetCommTimeouts,
                    ERROR_INVALID_PARAMETER},
        RefusedCase{"status unreadable", "COM1", 115200, Call::kClearCommError, ERROR_GEN_FAILURE},
        // A device whose modem query fails is one gone wrong, not one without modem lines.
        RefusedCase{"modem lines unreadable", "COM1", 115200, Call::kGetCommModemStatus,
                    ERROR_GEN_FAILURE},
        RefusedCase{"DTR refused", "COM1", 115200, Call::kEscapeCommFunction, ERROR_GEN_FAILURE}),
    [](const ::testing::TestParamInfo<RefusedCase>& param_info) {
      std::string name = param_info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST_F(Win32PortTest, SecondPortOnTheSameDeviceIsRefused) {
  recorder.Attach(port);
  OpenAndSettle();
  Win32ComPort second(ui, driver);
  second.SetPort("COM1");
  EXPECT_THROW(second.Open(), verup::EComPort);
  EXPECT_FALSE(second.Connected());

  // The refusal took nothing from the holder.
  line.SendToHost("still here");
  EXPECT_TRUE(ui.RunUntil([&] { return recorder.Received() == "still here"; }));
  EXPECT_EQ(driver.OpenDevices(), 1);
}

TEST_F(Win32PortTest, OpenAndCloseLeaveNothingBehind) {
  const size_t threads = ThreadCount();
  OpenPort();
  EXPECT_GT(ThreadCount(), threads);
  port.Open();  // already open: nothing changes
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(driver.AskedOf("COM1").opens, 1);
  port.Close();
  port.Close();
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(driver.OpenDevices(), 0);
  EXPECT_FALSE(line.HostOpen());
  EXPECT_EQ(ThreadCount(), threads);
}

// Windows keeps no lock of a closed port's name: what a closing for the restart wait keeps is
// the device it reached, and a reopen that finds another device behind the name is refused.
TEST(Win32PortClaimTest, ReopenThatFindsAnotherDeviceIsRefused) {
  QueueDispatcher ui;
  sim::LineModel line(sim::LineSettings::Uart(16), FarSide::Maker());
  LineCommDriver driver;
  driver.Attach("COM1", line);
  const std::string first = "FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000";
  std::string instance = first;
  Win32ComPort port(ui, driver, [&](const std::string& name) -> std::optional<std::string> {
    if (name != "COM1") return std::nullopt;
    return instance;
  });
  port.SetPort("COM1");
  port.SetBaudRate(115200);
  port.Open();
  port.CloseKeepingClaim();
  EXPECT_FALSE(line.HostOpen());

  instance = "FTDIBUS\\VID_0403+PID_6001+Z9Y8X7A\\0000";
  try {
    port.Open();
    ADD_FAILURE() << "another device was opened";
  } catch (const verup::EPortNotOurs& e) {
    EXPECT_NE(std::string(e.what()).find("Z9Y8X7A"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(driver.AskedOf("COM1").opens, 1) << "the other device was opened";

  instance = first;
  EXPECT_NO_THROW(port.Open());
  port.CloseKeepingClaim();
  // Close ends the claim: the next session takes the device the name leads to then.
  port.Close();
  instance = "FTDIBUS\\VID_0403+PID_6001+Z9Y8X7A\\0000";
  EXPECT_NO_THROW(port.Open());
  EXPECT_TRUE(port.Connected());
}

}  // namespace
}  // namespace verup::serial::testing
