// The check of a restore's file: the adapter's own listing passes it whole; lines that would take
// the adapter out of the write-back's reach are refused with their reason, commands of the same
// letters under another prefix are not.
#include "core/restore_check.h"

#include <gtest/gtest.h>

namespace verup {
namespace {

// A listing as the adapter gives it, first line as it stands (the check sets its digits).
const std::vector<std::string> kListing = {
    "ATE1X4Q1V0&C1&D2&K3\\Q3\\V2\\N3%C1",
    "ATS0=000S2=043S3=013S4=010S5=008S6=002S7=060S8=002S10=014",
    "AT&E0&L0&O0&P0&R0&S0&T0&Y0",
    "AT*N1*B0*C1*A1*D0*F1*G0*H0",
    "AT%B64000%D0%L0%N0",
    "AT&Z0=",
    "AT&Z1=0312345678",
    "AT*S1=1234*S2=5678",
    "AT\\G0\\J0\\X0",
};

TEST(RestoreCheckTest, TheAdaptersOwnListingPasses) {
  const RestoreCheck check = CheckRestoreFile(SettingsFile{"KX550", kListing});
  EXPECT_TRUE(check.Passed()) << RestoreCheckDetails(check);
  EXPECT_FALSE(check.too_long);
}

TEST(RestoreCheckTest, EachHarmfulCommandIsNamedWhereverItStands) {
  for (const char* harmful :
       {"AT&Vlup", "AT&VSET", "AT%MLR", "AT&F", "ATZ", "AT\\T99", "ATE1", "ATQ1", "ATV0", "ATV",
        "ATS0=2V0", "ATX4E1", "ATA", "ATD0312345678", "ATO", "ATS3=65", "ATS4=0", "at&f", "+++",
        "HELLO", ""}) {
    EXPECT_TRUE(HarmOfSettingsLine(harmful).has_value()) << harmful;
  }
  for (const char* harmless :
       {"ATE0", "ATQ0", "ATV1", "ATE", "ATQ", "AT\\V0", "AT&E1", "AT*A1*D0", "AT%D0", "AT&Z1=03",
        "ATS3=013S4=010", "ATS3=13", "AT&W", "AT", "ATX4"}) {
    EXPECT_FALSE(HarmOfSettingsLine(harmless).has_value()) << harmless;
  }
}

TEST(RestoreCheckTest, RefusalsCarryTheFilesLineNumbersAndTheFirstLineIsJudgedPatched) {
  SettingsFile file{"KX550", {"ATE1X4Q1V0", "ATS0=2", "AT&F", "ATE1"}, {3, 5, 8, 9}};
  const RestoreCheck check = CheckRestoreFile(file);
  ASSERT_EQ(check.refused.size(), 2u);
  EXPECT_EQ(check.refused[0].line, 8);
  EXPECT_EQ(check.refused[0].command, "AT&F");
  EXPECT_EQ(check.refused[1].line, 9);
  const std::string details = RestoreCheckDetails(check);
  EXPECT_NE(details.find("8行目: AT&F"), std::string::npos) << details;
  EXPECT_NE(details.find("工場出荷時"), std::string::npos) << details;
}

}  // namespace
}  // namespace verup
