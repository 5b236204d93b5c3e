/*
 * Checks which port names Win32PortPath turns into a device path and which it answers with
 * nullopt. Each NameCase pairs one input with the exact result wanted, so a single test body
 * covers accepted and refused names alike.
 */
#include "serial/win32_port_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace verup::serial {
namespace {

struct NameCase {
  const char* name;
  std::optional<std::wstring> path;
};

// The quotes make the blanks in " COM1" and "COM1 ", and the empty name, visible in a failure
// message.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

class Win32PortPathTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(Win32PortPathTest, NamesTheDevice) {
  EXPECT_EQ(Win32PortPath(GetParam().name), GetParam().path);
}

// Accepted are COM and a number without a leading zero; a blank, a sign, a trailing letter or a
// ready-made device prefix makes the name refused.
INSTANTIATE_TEST_SUITE_P(
    Names, Win32PortPathTest,
    ::testing::Values(NameCase{"COM1", L"\\\\.\\COM1"}, NameCase{"COM9", L"\\\\.\\COM9"},
                      // Ports past COM9 exist only under the \\.\ form.
                      NameCase{"COM10", L"\\\\.\\COM10"}, NameCase{"COM256", L"\\\\.\\COM256"},
                      NameCase{"COM0", std::nullopt}, NameCase{"COM01", std::nullopt},
                      NameCase{"COM", std::nullopt}, NameCase{"COM1x", std::nullopt},
                      NameCase{"COM-1", std::nullopt}, NameCase{" COM1", std::nullopt},
                      NameCase{"COM1 ", std::nullopt}, NameCase{"LPT1", std::nullopt},
                      NameCase{"\\\\.\\COM1", std::nullopt}, NameCase{"/dev/ttyS0", std::nullopt},
                      NameCase{"COM1234567890", std::nullopt}, NameCase{"", std::nullopt}));

}  // namespace
}  // namespace verup::serial
