// The settings kept for the user: how they are shown and how they are saved.
#include "core/kept_settings.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ports.h"

namespace verup {
namespace {

namespace fs = std::filesystem;

// Paths reach the session as UTF-8, on every system.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathOfUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

TEST(ListingCommandsTest, OneCommandPerLineWhateverTheLineEnds) {
  struct Case {
    const char* listing;
    std::vector<std::string> commands;
  };
  for (const Case& c : {
           Case{"", {}},
           Case{"ATE1\r\nATS0=2\r\n", {"ATE1", "ATS0=2"}},
           Case{"ATE1\r\n\r\nATS0=2", {"ATE1", "ATS0=2"}},  // empty line, no final line end
           Case{"ATE1\nATS0=2\rATS2=43\r\n", {"ATE1", "ATS0=2", "ATS2=43"}},
       }) {
    EXPECT_EQ(ListingCommands(c.listing), c.commands) << c.listing;
  }
}

TEST(KeptSettingsDetailsTest, NamesTheLinesAndHoldsTheListing) {
  const KeptSettings kept{{"ATS0=2"}, {"AT&W"}, "ATE1X4\r\nATS0=2\r\n"};
  EXPECT_EQ(KeptSettingsDetails(kept),
            "TAが受け付けなかった設定:\n  ATS0=2\n\n"
            "TAから応答がなかった設定:\n  AT&W\n\n"
            "バージョンアップ前の設定:\n  ATE1X4\n  ATS0=2");
  EXPECT_EQ(KeptSettingsDetails(KeptSettings{{}, {}, "ATE1\r\n"}),
            "バージョンアップ前の設定:\n  ATE1");
  EXPECT_EQ(CommandOfLine("\nATS0=2\r"), "ATS0=2");
}

TEST(KeptSettingsDetailsTest, NoteComesFirst) {
  const KeptSettings kept{
      {"ATS0=2"}, {}, "ATE1\r\n", "ポートを他のプログラムが使用: minicom (PID 4321)"};
  EXPECT_EQ(KeptSettingsDetails(kept),
            "ポートを他のプログラムが使用: minicom (PID 4321)\n\n"
            "TAが受け付けなかった設定:\n  ATS0=2\n\n"
            "バージョンアップ前の設定:\n  ATE1");
}

class SaveSettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("verup-kept-" + std::to_string(now));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
#ifndef _WIN32
  static mode_t Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
#endif
  size_t FilesInDir() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

#ifndef _WIN32
TEST_F(SaveSettingsFileTest, WritesOneCommandPerLineForTheOwnerAlone) {
  const fs::path file = dir_ / "settings.txt";
  const mode_t old_mask = ::umask(0);  // even a permissive umask gives no one else a look
  SaveSettingsFile(Utf8(file), "ATE1X4Q1V0\r\nATS0=2\r\n\r\nATS2=43");
  ::umask(old_mask);
  EXPECT_EQ(Read(file), "ATE1X4Q1V0\nATS0=2\nATS2=43\n");
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(FilesInDir(), 1u);
}
#endif

TEST_F(SaveSettingsFileTest, ReplacesAnExistingFile) {
  const fs::path file = dir_ / "settings.txt";
  std::ofstream(file) << "an older, longer text that must not survive in part\n";
#ifndef _WIN32
  ::chmod(file.c_str(), 0644);
#endif
  SaveSettingsFile(Utf8(file), "ATS0=2\r\n");
  EXPECT_EQ(Read(file), "ATS0=2\n");
#ifndef _WIN32
  EXPECT_EQ(Mode(file), 0600u);  // tightened
#endif
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(SaveSettingsFileTest, JapaneseFolderAndFileNames) {
  const fs::path folder = dir_ / PathOfUtf8("バージョンアップ");
  fs::create_directories(folder);
  const fs::path file = folder / PathOfUtf8("設定.txt");
  SaveSettingsFile(Utf8(file), "ATE1X4Q1V0\r\nATS0=2\r\n");
  EXPECT_EQ(Read(file), "ATE1X4Q1V0\nATS0=2\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
}

TEST_F(SaveSettingsFileTest, FailureThrowsAndLeavesNothingBehind) {
  const fs::path not_a_folder = dir_ / "plain";
  std::ofstream(not_a_folder) << "x";
  EXPECT_THROW(SaveSettingsFile(Utf8(not_a_folder / "settings.txt"), "ATS0=2\r\n"), EInOutError);
  EXPECT_THROW(SaveSettingsFile(Utf8(dir_ / "missing" / "settings.txt"), "ATS0=2\r\n"),
               EInOutError);
  // A name that is a folder cannot be replaced: the folder and no stray file remain.
  fs::create_directories(dir_ / "folder");
  EXPECT_THROW(SaveSettingsFile(Utf8(dir_ / "folder"), "ATS0=2\r\n"), EInOutError);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(FilesInDir(), 2u);
}

}  // namespace
}  // namespace verup
