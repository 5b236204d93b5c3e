// System errors told to a person: the common reasons in Japanese, the details of a port that
// could not be opened, and the errno a failed save carries for them.
#include "core/system_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/kept_settings.h"
#include "core/port_refusal_text.h"
#include "core/ports.h"

namespace verup {
namespace {

// Some errors share a text on purpose: ENODEV and ENXIO read the same, as do EACCES and EPERM. The
// failure message therefore prints strerror to tell such rows apart.
TEST(JapaneseReasonTest, CommonErrorsInJapanese) {
  const struct {
    int error;
    const char* reason;
  } cases[] = {
      {ENOENT, "ファイルまたはデバイスが見つかりません。"},
      {ENODEV, "デバイスがありません。"},
      {ENXIO, "デバイスがありません。"},
      {EACCES, "アクセスが許可されていません。"},
      {EPERM, "アクセスが許可されていません。"},
      {ENOSPC, "ディスクの空き容量が足りません。"},
      {EBUSY, "他のプログラムが使用中です。"},
      {EROFS, "読み取り専用のため書き込めません。"},
      {EIO, "入出力エラーが発生しました。"},
      {ENOTDIR, "パスの途中にフォルダーではないものがあります。"},
      {EISDIR, "ファイルではなくフォルダーです。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JapaneseReason(c.error), c.reason) << std::strerror(c.error);
    // Where a Japanese text exists, ReasonForUser must give exactly that text.
    EXPECT_EQ(ReasonForUser(c.error), c.reason);
  }
}

// EPIPE stands for an errno without a Japanese text: JapaneseReason gives nullopt and
// ReasonForUser falls back to strerror. If EPIPE is ever translated, this test needs another
// errno.
TEST(JapaneseReasonTest, OtherErrorsKeepTheSystemsWords) {
  EXPECT_EQ(JapaneseReason(EPIPE), std::nullopt);
  EXPECT_EQ(ReasonForUser(EPIPE), std::strerror(EPIPE));
}

// Holder 0 means no known process, an empty name a process known by number alone: 4242 with no
// name gives "(プロセス 4242)".
PortRefusal Refusal(const char* device, int error, long holder = 0, const char* name = "") {
  PortRefusal refusal;
  refusal.device = device;
  refusal.error = error;
  refusal.holder = holder;
  refusal.holder_name = name;
  return refusal;
}

// Lines are joined by CR LF, with none after the last. The dialout hint depends on the device as
// well as on EACCES, and the advice to quit the other program appears only with a known holder.
// Error 0 with no device gives empty details.
TEST(PortRefusalDetailsTest, DeviceAndReasonForEachKindOfRefusal) {
  const struct {
    PortRefusal refusal;
    const char* details;
  } cases[] = {
      {Refusal("/dev/ttyUSB0", ENOENT),
       "デバイス: /dev/ttyUSB0\r\n理由: ファイルまたはデバイスが見つかりません。"},
      {Refusal("/dev/ttyUSB0", EACCES),
       "デバイス: /dev/ttyUSB0\r\n理由: アクセスが許可されていません。\r\n"
       "シリアルポートを使うには、ユーザーを dialout グループに加えて下さい:\r\n"
       "  sudo usermod -aG dialout $USER\r\n"
       "(その後、ログインし直して下さい)"},
      // A Windows port has no dialout group.
      {Refusal("COM3", EACCES), "デバイス: COM3\r\n理由: アクセスが許可されていません。"},
      {Refusal("/dev/ttyS0", EBUSY, 4242, "minicom"),
       "デバイス: /dev/ttyS0\r\n理由: 他のプログラムが使用中です (プロセス 4242 minicom)。\r\n"
       "そのプログラムを終了してから実行して下さい。"},
      {Refusal("/dev/ttyS0", EBUSY, 4242),
       "デバイス: /dev/ttyS0\r\n理由: 他のプログラムが使用中です (プロセス 4242)。\r\n"
       "そのプログラムを終了してから実行して下さい。"},
      {Refusal("/dev/ttyS0", EBUSY), "デバイス: /dev/ttyS0\r\n理由: 他のプログラムが使用中です。"},
      {Refusal("", 0), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortRefusalDetails(c.refusal), c.details) << c.refusal.device;
  }
}

#ifndef _WIN32
TEST(SaveFailureReasonTest, CarriesTheErrnoForTheUser) {
  // The parent folder is what must be missing; a missing settings.txt alone would simply be
  // created.
  const std::filesystem::path missing =
      std::filesystem::path(::testing::TempDir()) / "verup-no-such-folder" / "settings.txt";
  try {
    SaveSettingsFile(missing.string(), "ATS0=2\r\n");
    // Without this, a save that threw nothing would let the test pass unchecked.
    FAIL() << "saved into a folder that does not exist";
  } catch (const EInOutError& e) {
    // The number must survive the throw, since ReasonForUser picks its text by errno.
    EXPECT_EQ(e.Error(), ENOENT);
    // The system's own words stay in what() for the log.
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace verup
