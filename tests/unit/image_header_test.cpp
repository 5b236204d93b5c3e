#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "core/image.h"
#include "core/ports.h"
#ifdef _WIN32
#include "core/win32_text.h"
#endif

namespace verup {
namespace {

#ifndef _WIN32
constexpr uid_t kOtherUser = 65534;  // nobody

constexpr int kUserUnchanged = 126;

// Runs `work` in a child process that has become kOtherUser (only root may do that) and returns
// its result (0 to 125), kUserUnchanged when the child could not change user, nothing when it did
// not end normally.
std::optional<int> AsOtherUser(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    const bool changed =
        ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
    ::_exit(changed ? work() : kUserUnchanged);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}
#endif

std::string Header(std::string ver_and_byte, std::string id, std::string address) {
  std::string h = ver_and_byte + id;
  h.resize(16, '\0');
  h += address;
  h.resize(kImageHeaderSize, '\0');
  return h;
}

struct HeaderCase {
  const char* name;
  std::string header;
  int32_t file_size;
  std::string ver;
  std::string id;
  std::array<uint8_t, 4> sadr;
  std::array<uint8_t, 4> filesize;
  int32_t body_size;
};

class DeriveImageHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DeriveImageHeaderTest, DerivesEveryValue) {
  const HeaderCase& c = GetParam();
  const ImageHeader h = DeriveImageHeader(c.header, c.file_size);
  EXPECT_EQ(h.ver, c.ver);
  EXPECT_EQ(h.id, c.id);
  EXPECT_EQ(std::to_array(h.sadr), c.sadr);
  EXPECT_EQ(std::to_array(h.filesize), c.filesize);
  EXPECT_EQ(h.body_size, c.body_size);
}

const std::string kFullId = "2.01 KX550ABCDEF0000a0F0";  // no 0 byte anywhere

// The cases read as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, DeriveImageHeaderTest,
    ::testing::Values(
        HeaderCase{"mixed_case_hex", Header("2.01 ", "KX550", "0000a0F0"), 1028, "2.01", "KX550",
                   {0x00, 0x00, 0xA0, 0xF0}, {0x00, 0x00, 0x03, 0xE8}, 1004},
        HeaderCase{"no_zero_byte_gives_11_char_id", kFullId, 1028, "2.01", "KX550ABCDEF",
                   {0x00, 0x00, 0xA0, 0xF0}, {0x00, 0x00, 0x03, 0xE8}, 1004},
        // 'G' counts 16 and a space -16: 16*16 + 0 = 256 -> 0x00; 16*(-16) + 1 = -255 -> 0x01.
        HeaderCase{"odd_digits", Header("2.01 ", "KX550", "G0 1FFff"), 100, "2.01", "KX550",
                   {0x00, 0x01, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x48}, 76},
        HeaderCase{"zero_at_offset_10", std::string("2.01 KX550\0BCDE", 16) + "00000000", 1028,
                   "2.01", "KX550", {0, 0, 0, 0}, {0x00, 0x00, 0x03, 0xE8}, 1004},
        HeaderCase{"zero_at_offset_2", std::string("2.\0" "1 KX550ABCDE", 16) + "00000000", 1028,
                   "2.", "", {0, 0, 0, 0}, {0x00, 0x00, 0x03, 0xE8}, 1004},
        HeaderCase{"file_of_28_bytes", Header("2.01 ", "KX550", "00000000"), 28, "2.01", "KX550",
                   {0, 0, 0, 0}, {0x00, 0x00, 0x00, 0x00}, 4},
        HeaderCase{"file_of_27_bytes", Header("2.01 ", "KX550", "00000000"), 27, "2.01", "KX550",
                   {0, 0, 0, 0}, {0x00, 0x00, 0x00, 0xFF}, 3},
        HeaderCase{"file_of_24_bytes", Header("2.01 ", "KX550", "00000000"), 24, "2.01", "KX550",
                   {0, 0, 0, 0}, {0x00, 0x00, 0x00, 0xFC}, 0},
        HeaderCase{"large_body", Header("2.01 ", "KX550", "FFFFFFFF"), 0x01020304 + 28, "2.01",
                   "KX550", {0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x02, 0x03, 0x04}, 0x01020304 + 4}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

TEST(FileNamePartTest, TakesTextAfterLastSeparator) {
  EXPECT_EQ(FileNamePart("/home/user/fw/KX550V201.BIN"), "KX550V201.BIN");
  EXPECT_EQ(FileNamePart("C:\\fw\\KX550V201.BIN"), "KX550V201.BIN");
  EXPECT_EQ(FileNamePart("C:KX.BIN"), "KX.BIN");
  EXPECT_EQ(FileNamePart("KX.BIN"), "KX.BIN");
  EXPECT_EQ(FileNamePart("/dir/"), "");
}

class ReadImageHeaderTest : public ::testing::Test {
 protected:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() /
      ("verup-image-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override {
    // Windows removes no read-only file.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }
  // `name` and the path returned are UTF-8, as the session has them on every system.
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
    std::ofstream(path, std::ios::binary) << bytes;
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }
};

// The header and the body are read from a file that may not be written: an opening for writing
// would be refused. Root may write any file, so as root the reading is done by a child process
// that has become another user, the owner of the file.
TEST_F(ReadImageHeaderTest, ReadsAReadOnlyFile) {
  const std::string path =
      Write("KX550V201.BIN", Header("2.01 ", "KX550", "0000a0F0") + std::string(1004, 'x'));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  const auto read_both = [&path] {
    const ImageHeader h = ReadImageHeader(path);
    std::ifstream body;
    return h.ver == "2.01" && h.body_size == 1004 && OpenImageBody(path, h.stamp, body) &&
           body.get() == 'x';
  };
#ifdef _WIN32
  EXPECT_TRUE(read_both());
#else
  if (::geteuid() != 0) {
    EXPECT_TRUE(read_both());
    return;
  }
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
  std::filesystem::permissions(dir_, std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const std::optional<int> status = AsOtherUser([&] {
    try {
      return read_both() ? 0 : 1;
    } catch (const EInOutError&) {
      return 2;
    }
  });
  ASSERT_TRUE(status.has_value()) << "the reading child did not end normally";
  if (*status == kUserUnchanged) {
    GTEST_SKIP() << "root cannot become another user here, and a read-only file does not stop "
                    "root from opening it for writing: nothing to show";
  }
  EXPECT_EQ(*status, 0) << (*status == 2 ? "the file could not be opened" : "read wrongly");
#endif
}

TEST_F(ReadImageHeaderTest, JapaneseFileNameAndTheBodyAfterTheHeader) {
  const std::string path =
      Write("新しいファームウェア.BIN", Header("2.01 ", "KX550", "0000a0F0") + "body");
  EXPECT_TRUE(ImageFileExists(path));
  const ImageHeader h = ReadImageHeader(path);
  EXPECT_EQ(h.id, "KX550");
  std::ifstream body;
  ASSERT_TRUE(OpenImageBody(path, h.stamp, body));
  std::string rest;
  std::getline(body, rest);
  EXPECT_EQ(rest, "body");
  // Another version of the file behind the same name is not the one whose header was read.
  std::ofstream(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::app)
      << "more";
  body.close();
  EXPECT_FALSE(OpenImageBody(path, h.stamp, body));
  EXPECT_FALSE(body.is_open());
}

#ifdef _WIN32
// Another program has the image open, for reading and writing, as a download or a folder kept in
// sync does: the body opens all the same, after the erase as before it.
TEST_F(ReadImageHeaderTest, BodyOpensWhileAnotherProgramHasTheFileOpenForWriting) {
  const std::string path =
      Write("KX550V201.BIN", Header("2.01 ", "KX550", "0000a0F0") + std::string(1004, 'x'));
  const ImageHeader h = ReadImageHeader(path);
  const HANDLE other = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  std::ifstream body;
  EXPECT_TRUE(OpenImageBody(path, h.stamp, body));
  EXPECT_EQ(body.get(), 'x');
  body.close();
  ::CloseHandle(other);
}
#endif

TEST_F(ReadImageHeaderTest, RefusesWhatIsNoImage) {
  EXPECT_THROW(ReadImageHeader(Write("KXSHORT.BIN", std::string(23, '1'))), EInOutError);
  EXPECT_THROW(ReadImageHeader((dir_ / "missing.bin").string()), EInOutError);
  EXPECT_FALSE(ImageFileExists((dir_ / "missing.bin").string()));
  EXPECT_THROW(ReadImageHeader(dir_.string()), EInOutError);  // a directory
}

}  // namespace
}  // namespace verup
