/*
 * Checks how a port name becomes a device path. Each case starts with VERUP_COM1 to VERUP_COM9
 * removed, sets at most one variable and compares the resolver's answer with the expected one. The
 * variables are removed before and after each case, so that neither the caller's environment nor
 * an earlier case can change a result.
 */
#include "serial/port_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace verup::serial {
namespace {

struct NameCase {
  const char* name;
  const char* env_name;  // set before resolving, nullptr: none
  const char* env_value;
  // Empty when the name must be refused, which is different from an empty path.
  std::optional<std::string> device;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
  // The value is printed only along with a name: in the other cases it is null, and streaming a
  // null string is undefined.
  if (c.env_name != nullptr) *os << " with " << c.env_name << '=' << c.env_value;
}

class ResolvePortDeviceTest : public ::testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 9; ++n)
      ::unsetenv(("VERUP_COM" + std::to_string(n)).c_str());
  }
  void TearDown() override { SetUp(); }
};

TEST_P(ResolvePortDeviceTest, Resolves) {
  const NameCase& c = GetParam();
  // The last argument makes setenv replace a value that is already there.
  if (c.env_name != nullptr) ::setenv(c.env_name, c.env_value, 1);
  EXPECT_EQ(ResolvePortDevice(c.name), c.device);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ResolvePortDeviceTest,
    ::testing::Values(NameCase{"COM1", nullptr, nullptr, "/dev/ttyS0"},
                      NameCase{"COM9", nullptr, nullptr, "/dev/ttyS8"},
                      NameCase{"COM3", "VERUP_COM3", "/dev/pts/7", "/dev/pts/7"},
                      // Another port's variable does not apply.
                      NameCase{"COM3", "VERUP_COM2", "/dev/pts/7", "/dev/ttyS2"},
                      NameCase{"COM0", "VERUP_COM0", "/dev/pts/7", std::nullopt},
                      // A device the window found names itself.
                      NameCase{"/dev/ttyUSB0", nullptr, nullptr, "/dev/ttyUSB0"},
                      NameCase{"/dev/serial/by-id/usb-FTDI-if00", "VERUP_COM1", "/dev/pts/7",
                               "/dev/serial/by-id/usb-FTDI-if00"},
                      NameCase{"ttyUSB0", nullptr, nullptr, std::nullopt},
                      NameCase{"COM10", nullptr, nullptr, std::nullopt},
                      NameCase{"com1", nullptr, nullptr, std::nullopt},
                      NameCase{"LPT1", nullptr, nullptr, std::nullopt},
                      NameCase{"COM", nullptr, nullptr, std::nullopt},
                      NameCase{"", nullptr, nullptr, std::nullopt}));

}  // namespace
}  // namespace verup::serial
