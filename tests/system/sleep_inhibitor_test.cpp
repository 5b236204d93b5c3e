// Keeping the machine awake on Linux: logind's inhibitor lock taken on the system bus and let go,
// here against a stand-in of logind on a private bus; skipped without a word where there is no
// system bus, no logind, or logind refuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

#include "logind_stand_in.h"
#include "system/sleep_inhibitor.h"

namespace verup::system::testing {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLimit(5000);

// The system bus the inhibitor reaches, for one test.
class SystemBus {
 public:
  explicit SystemBus(const std::string& address) {
    if (const char* before = ::getenv("DBUS_SYSTEM_BUS_ADDRESS")) before_ = before;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SystemBus() {
    if (before_) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", before_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

 private:
  std::optional<std::string> before_;
};

TEST(SleepInhibitor, HoldsLogindsLockUntilReleased) {
  LogindStandIn logind;
  SystemBus bus(logind.Address());
  {
    SleepInhibitor inhibitor;
    inhibitor.Hold(kUpdateWhy);
    EXPECT_TRUE(inhibitor.Held());
    ASSERT_EQ(logind.Calls().size(), 1u);
    const LogindStandIn::Call call = logind.Calls()[0];
    EXPECT_EQ(call.what, "sleep:idle:handle-lid-switch");
    EXPECT_EQ(call.who, "verup");
    EXPECT_EQ(call.why, kUpdateWhy);
    // "delay" would only put off a sleep by a few seconds.
    EXPECT_EQ(call.mode, "block");
    EXPECT_EQ(logind.Held(), 1);

    inhibitor.Hold(kUpdateWhy);  // already held: no second lock
    EXPECT_EQ(logind.Calls().size(), 1u);

    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_TRUE(logind.WaitUntilHeld(0, kLimit));

    // Taken again for the next update, and let go when the inhibitor goes.
    inhibitor.Hold(kUpdateWhy);
    EXPECT_TRUE(logind.WaitUntilHeld(1, kLimit));
  }
  EXPECT_TRUE(logind.WaitUntilHeld(0, kLimit));
  EXPECT_EQ(logind.Calls().size(), 2u);
}

// An account that polkit lets inhibit sleep but not the lid's handling still keeps the machine
// from sleeping.
TEST(SleepInhibitor, WithoutTheLidSleepAndIdleAreHeld) {
  LogindStandIn logind("handle-lid-switch");
  SystemBus bus(logind.Address());
  SleepInhibitor inhibitor;
  inhibitor.Hold(kUpdateWhy);
  EXPECT_TRUE(inhibitor.Held());
  ASSERT_EQ(logind.Calls().size(), 2u);
  EXPECT_EQ(logind.Calls()[1].what, "sleep:idle");
  EXPECT_EQ(logind.Held(), 1);
  inhibitor.Release();
  EXPECT_TRUE(logind.WaitUntilHeld(0, kLimit));
}

// Where nothing can keep the machine awake the update goes on as before: no hold, nothing said,
// nothing thrown.
TEST(SleepInhibitor, NoSystemBusNoLogindOrARefusalIsSkippedSilently) {
  LogindStandIn refusing_everything("sleep");
  LogindStandIn no_logind("", LogindStandIn::kBusOnly);
  struct Case {
    const char* name;
    std::string address;
  };
  const Case cases[] = {
      {"no system bus", "unix:path=" + ::testing::TempDir() + "verup-no-such-bus"},
      {"a bus without logind", no_logind.Address()},
      {"logind refuses", refusing_everything.Address()},
  };
  for (const Case& c : cases) {
    SystemBus bus(c.address);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    {
      SleepInhibitor inhibitor;
      EXPECT_NO_THROW(inhibitor.Hold(kUpdateWhy)) << c.name;
      EXPECT_FALSE(inhibitor.Held()) << c.name;
      inhibitor.Release();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
  }
}

}  // namespace
}  // namespace verup::system::testing
