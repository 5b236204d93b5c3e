// The copies of the settings kept before an erase: where they go, who may read them, what they
// hold, and that only the newest stay.
#include "core/settings_copies.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/ports.h"

namespace verup {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class SettingsCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("verup-copies-" + std::to_string(now));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Names(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(Utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  const SettingsFileHeader header_{"KX550", "1.00", "2.01", "COM1", "2026-12-16 19:30:00"};
  const std::string listing_ = "ATE1X4Q1V0\r\nATS0=2\r\n";
  fs::path dir_;
};

TEST_F(SettingsCopiesTest, CopyHoldsTheHeaderAndTheListingForTheOwnerAlone) {
  const fs::path folder = dir_ / "state" / "verup";  // neither exists yet
  const std::string path = KeepSettingsCopy(Utf8(folder), header_, listing_, Clock::now());

  EXPECT_EQ(fs::path(path).parent_path(), folder);
  std::string expected = SettingsFileText(listing_, header_);
  expected.insert(expected.find("ATE1"),
                  "# outcome: update in progress, settings not yet written back\n");
  EXPECT_EQ(Read(path), expected);
  const SettingsFile back = ParseSettingsFile(Read(path));
  EXPECT_EQ(back.model, "KX550");
  EXPECT_EQ(back.commands, (std::vector<std::string>{"ATE1X4Q1V0", "ATS0=2"}));
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder that was there before, open to others, is closed to them.
  fs::permissions(folder, fs::perms::all);
  KeepSettingsCopy(Utf8(folder), header_, listing_, Clock::now());
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
}

// Of the copies whose settings are safe elsewhere only the newest twenty stay; a copy whose
// settings were never written back stays whatever its age, and so does one still in progress (a
// crash) or one an older version wrote without an outcome. Other files are left alone.
TEST_F(SettingsCopiesTest, OnlySettledCopiesAreRotatedAway) {
  const fs::path folder = dir_ / "verup";
  fs::create_directories(folder);
  std::ofstream(folder / "notes.txt") << "mine";
  const Clock::time_point start = Clock::now();
  const std::string unrestored = KeepSettingsCopy(Utf8(folder), header_, listing_, start);
  MarkSettingsCopy(unrestored, CopyOutcome::kNotWrittenBack, start);
  const std::string crashed = KeepSettingsCopy(Utf8(folder), header_, listing_, start + seconds(1));
  const fs::path older_version = folder / "settings-20000101-000000-000-KX550.txt";
  std::ofstream(older_version) << SettingsFileText(listing_, header_);
  std::vector<std::string> settled;
  const CopyOutcome kSettled[] = {CopyOutcome::kStored, CopyOutcome::kRestoredLater,
                                  CopyOutcome::kNotErased};
  for (int i = 0; i < kKeptSettingsCopies + 5; ++i) {
    const std::string copy =
        KeepSettingsCopy(Utf8(folder), header_, listing_, start + seconds(2 + i));
    MarkSettingsCopy(copy, kSettled[i % 3], start);
    settled.push_back(copy);
  }
  // The rotation runs when a copy is kept: one more, still in progress.
  const std::string last = KeepSettingsCopy(Utf8(folder), header_, listing_, start + seconds(99));
  std::vector<std::string> expected = {"notes.txt", Utf8(older_version.filename())};
  for (const std::string& path : {unrestored, crashed, last})
    expected.push_back(Utf8(fs::path(path).filename()));
  for (size_t i = settled.size() - kKeptSettingsCopies; i < settled.size(); ++i)
    expected.push_back(Utf8(fs::path(settled[i]).filename()));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(folder), expected);
  EXPECT_EQ(OutcomeOfCopy(Read(unrestored)), CopyOutcome::kNotWrittenBack);
}

// The outcome line is rewritten where it stands, the rest of the copy as it was; it can be read
// back whatever comes after its words (a restore's time).
TEST_F(SettingsCopiesTest, MarkingRewritesOnlyTheOutcomeLine) {
  const std::string path = KeepSettingsCopy(Utf8(dir_), header_, listing_, Clock::now());
  const std::string before = Read(path);
  EXPECT_EQ(OutcomeOfCopy(before), CopyOutcome::kInProgress);
  for (const CopyOutcome outcome :
       {CopyOutcome::kNotWrittenBack, CopyOutcome::kRestoredLater, CopyOutcome::kStored}) {
    MarkSettingsCopy(path, outcome, Clock::now());
    const std::string after = Read(path);
    EXPECT_EQ(OutcomeOfCopy(after), outcome);
    EXPECT_EQ(ParseSettingsFile(after).commands, ParseSettingsFile(before).commands);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'),
              std::count(before.begin(), before.end(), '\n'));
  }
  EXPECT_NE(Read(path).find("# outcome: written back and stored by the update\n"),
            std::string::npos);
  // A file with no outcome line gets one among its comments, before the first command.
  const fs::path plain = dir_ / "plain.txt";
  std::ofstream(plain, std::ios::binary) << "# model: KX550\nATE1X4Q1V0\n";
  MarkSettingsCopy(Utf8(plain), CopyOutcome::kNotWrittenBack, Clock::now());
  EXPECT_TRUE(Read(plain).starts_with("# model: KX550\n# outcome: NOT WRITTEN BACK"))
      << Read(plain);
  EXPECT_THROW(MarkSettingsCopy(Utf8(dir_ / "missing.txt"), CopyOutcome::kStored, Clock::now()),
               EInOutError);
}

// The list a person chooses from: newest first, what each copy's comments say, and a copy edited
// by hand (lines missing, spaces added) or a file of another kind no reason to fail.
TEST_F(SettingsCopiesTest, ListingShowsTheCopiesNewestFirstAsTheirCommentsSayThem) {
  const Clock::time_point t0 = Clock::now();
  SettingsFileHeader older = header_;
  older.model = "KX500";
  older.adapter_version = "0.90";
  const std::string first = KeepSettingsCopy(Utf8(dir_), older, listing_, t0 - seconds(7200));
  const std::string second = KeepSettingsCopy(Utf8(dir_), header_, listing_, t0 - seconds(60));
  const std::string third = KeepSettingsCopy(Utf8(dir_), header_, listing_, t0);
  // Two in the same millisecond: the second kept is the newer.
  const std::string fourth = KeepSettingsCopy(Utf8(dir_), header_, listing_, t0);
  MarkSettingsCopy(second, CopyOutcome::kRestoredLater, t0);
  MarkSettingsCopy(third, CopyOutcome::kNotWrittenBack, t0);
  // A copy whose comments were edited away but for a model line with spaces around its value,
  // with CR LF line ends.
  const std::string edited = Utf8(dir_ / "settings-20200102-030405-006-KX.txt");
  std::ofstream(fs::path(edited), std::ios::binary) << "# model:   KX9  \r\nATS0=2\r\n";
  std::ofstream(dir_ / "notes.txt") << "# model: no copy\nATS0=1\n";
  fs::create_directory(dir_ / "settings-20991231-235959-999-dir.txt");

  const std::vector<KeptCopyEntry> copies = ListSettingsCopies(Utf8(dir_));
  std::vector<std::string> paths;
  for (const KeptCopyEntry& copy : copies)
    paths.push_back(copy.path);
  ASSERT_EQ(paths, (std::vector<std::string>{fourth, third, second, first, edited}));
  EXPECT_EQ(copies[3].model, "KX500");
  EXPECT_EQ(copies[3].adapter_version, "0.90");
  EXPECT_EQ(copies[3].time, header_.time);
  EXPECT_EQ(copies[3].outcome, CopyOutcome::kInProgress);
  EXPECT_EQ(copies[2].outcome, CopyOutcome::kRestoredLater);
  EXPECT_EQ(copies[2].restored_time, SettingsFileTime(t0));
  EXPECT_EQ(copies[1].outcome, CopyOutcome::kNotWrittenBack);
  EXPECT_TRUE(copies[1].restored_time.empty());
  // The edited copy: its time comes from its name.
  EXPECT_EQ(copies[4].model, "KX9");
  EXPECT_EQ(copies[4].time, "2020-01-02 03:04:05");
  EXPECT_EQ(copies[4].outcome, CopyOutcome::kInProgress);

  EXPECT_TRUE(ListSettingsCopies(Utf8(dir_ / "missing")).empty());
  EXPECT_TRUE(ListSettingsCopies("").empty());
}

TEST_F(SettingsCopiesTest, CopiesAtTheSameMomentAndOddModelsGetFileNamesOfTheirOwn) {
  const Clock::time_point now = Clock::now();
  SettingsFileHeader odd = header_;
  odd.model = "../../x/KX";  // named by the adapter: never a path
  const std::string first = KeepSettingsCopy(Utf8(dir_), odd, listing_, now);
  const std::string second = KeepSettingsCopy(Utf8(dir_), odd, listing_, now);
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(fs::path(path).parent_path(), dir_) << path;
    EXPECT_NE(Utf8(fs::path(path).filename()).find("______x_KX"), std::string::npos) << path;
  }
}

TEST_F(SettingsCopiesTest, AFolderThatCannotBeMadeIsAFailureWithItsReason) {
  std::ofstream(dir_ / "plain") << "x";
  for (const std::string& folder : {Utf8(dir_ / "plain" / "verup"), std::string()}) {
    try {
      KeepSettingsCopy(folder, header_, listing_, Clock::now());
      ADD_FAILURE() << "no failure for " << folder;
    } catch (const EInOutError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

#ifndef _WIN32
TEST(SettingsCopiesFolderTest, FollowsTheStateHomeRules) {
  struct Case {
    const char* state;
    const char* home;
    std::string folder;
  };
  const char* old_state = std::getenv("XDG_STATE_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved_state = old_state ? old_state : "";
  const std::string saved_home = old_home ? old_home : "";
  for (const Case& c : {
           Case{"/var/x", "/home/u", "/var/x/verup"},
           Case{nullptr, "/home/u", "/home/u/.local/state/verup"},
           Case{"relative", "/home/u", "/home/u/.local/state/verup"},  // not absolute: ignored
           Case{nullptr, nullptr, ""},
       }) {
    c.state ? ::setenv("XDG_STATE_HOME", c.state, 1) : ::unsetenv("XDG_STATE_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(SettingsCopiesFolder(), c.folder) << (c.state ? c.state : "(none)");
  }
  old_state ? ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}
#endif

}  // namespace
}  // namespace verup
