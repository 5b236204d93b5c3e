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
#include "core/settings_file_refusal.h"

namespace verup {
namespace {

namespace fs = std::filesystem;

// Paths reach the session as UTF-8, on every system.
std::string Utf8(const fs::path& path) {
  // On Windows string() would give the system's code page instead of UTF-8. The bytes are copied
  // unchanged; only the character type differs.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathOfUtf8(const std::string& text) {
  // char8_t marks the bytes as UTF-8. From a plain std::string Windows would read them in its code
  // page and the Japanese names would come out wrong.
  return fs::path(std::u8string(text.begin(), text.end()));
}

TEST(ListingCommandsTest, OneCommandPerLineWhateverTheLineEnds) {
  struct Case {
    const char* listing;
    std::vector<std::string> commands;
  };
  // CR LF, a lone LF and a lone CR each end a line, and empty lines give no command, so the last
  // case yields three commands from three kinds of line end.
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
  // By position: the lines the adapter refused, those it left unanswered, the listing from before
  // the update and, fifth, the path of the copy.
  const KeptSettings kept{{"ATS0=2"}, {"AT&W"}, "ATE1X4\r\nATS0=2\r\n", {}, "/s/c.txt", ""};
  EXPECT_EQ(KeptSettingsDetails(kept),
            "設定値の控え: /s/c.txt\n\n"
            "TAが受け付けなかった設定:\n  ATS0=2\n\n"
            "TAから応答がなかった設定:\n  AT&W\n\n"
            "バージョンアップ前の設定:\n  ATE1X4\n  ATS0=2");
  // Parts with nothing in them disappear together with their headings.
  EXPECT_EQ(KeptSettingsDetails(KeptSettings{{}, {}, "ATE1\r\n", {}, "", ""}),
            "バージョンアップ前の設定:\n  ATE1");
  // A replayed line can carry the LF of the line before it as well as its own CR; both go.
  EXPECT_EQ(CommandOfLine("\nATS0=2\r"), "ATS0=2");
}

TEST(KeptSettingsDetailsTest, NoteComesFirstAfterTheCopy) {
  // No path is given, so there is no line for the copy and the note opens the text.
  KeptSettings kept{{"ATS0=2"}, {}, "ATE1\r\n"};
  kept.note = "ポートを他のプログラムが使用: minicom (PID 4321)";
  EXPECT_EQ(KeptSettingsDetails(kept),
            "ポートを他のプログラムが使用: minicom (PID 4321)\n\n"
            "TAが受け付けなかった設定:\n  ATS0=2\n\n"
            "バージョンアップ前の設定:\n  ATE1");
}

// What the failure box says under its message: the copy, the counts, the note and the offer, or
// the update to run again where the adapter cannot take its settings.
TEST(KeptSettingsSummaryTest, CopyCountsNoteAndWhatCanBeDone) {
  struct Case {
    KeptSettings kept;
    const char* summary;
  };
  KeptSettings with_note{{}, {}, "ATE1\r\n", {}, "/s/c.txt"};
  with_note.note = "ポートを他のプログラムが使用: minicom (PID 4321)";
  KeptSettings in_loader{{}, {}, "ATE1\r\n", {}, "/s/c.txt"};
  // Changes the closing words: the request to run the update again takes the place of the offer to
  // write the settings back.
  in_loader.restorable = false;
  // Only the number of lines is told, 2 refused and 1 unanswered in the first case; an empty list
  // gets no line at all. Lines end in CR LF here, not in LF as in the details.
  for (const Case& c : {
           Case{KeptSettings{{"ATS0=2", "ATS2=43"}, {"AT&W"}, "ATE1\r\n", {}, "/s/c.txt"},
                "設定値の控えはこのファイルに保存してあります:\r\n/s/c.txt\r\n"
                "本機TAが受け付けなかった設定: 2 行\r\n"
                "本機TAから応答がなかった設定: 1 行\r\n"
                "「設定を書き戻す」で、この設定値を本機TAに書き戻すことができます。"},
           Case{KeptSettings{{}, {}, "ATE1\r\n", {}, ""},
                "設定値の控えはファイルにありません。「設定を保存...」で保存できます。\r\n"
                "「設定を書き戻す」で、この設定値を本機TAに書き戻すことができます。"},
           Case{with_note,
                "設定値の控えはこのファイルに保存してあります:\r\n/s/c.txt\r\n"
                "ポートを他のプログラムが使用: minicom (PID 4321)\r\n"
                "「設定を書き戻す」で、この設定値を本機TAに書き戻すことができます。"},
           Case{in_loader,
                "設定値の控えはこのファイルに保存してあります:\r\n/s/c.txt\r\n"
                "本機TAのプログラムは消去されたままです。設定値を書き戻す前に、\r\n"
                "もう一度バージョンアップを実行して下さい "
                "(ファームウェアファイルは選択したままです)。"},
       }) {
    EXPECT_EQ(KeptSettingsSummary(c.kept), c.summary);
  }
}

class SaveSettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests count the entries of this folder, so each needs one of its own. A steady clock reading
    // can recur after a restart of the machine, so a folder left under the same name is removed
    // first.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("verup-kept-" + std::to_string(now));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Read(const fs::path& path) {
    // Binary, so that Windows does not turn CR LF into LF and the comparison sees the bytes as
    // written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
#ifndef _WIN32
  static mode_t Mode(const fs::path& path) {
    // Zeroed, so a failed stat gives mode 0 and not a chance match.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // 07777 drops the file type but keeps the set-id and sticky bits with the permissions, so one
    // of these set by mistake would also break the match with 0600.
    return st.st_mode & 07777;
  }
#endif
  // Counts folders too but does not look inside them. A temporary file left by a save would raise
  // the number.
  size_t FilesInDir() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

#ifndef _WIN32
TEST_F(SaveSettingsFileTest, WritesOneCommandPerLineForTheOwnerAlone) {
  const fs::path file = dir_ / "settings.txt";
  const mode_t old_mask = ::umask(0);  // even a permissive umask gives no one else a look
  SaveSettingsFile(Utf8(file), SettingsFileText("ATE1X4Q1V0\r\nATS0=2\r\n\r\nATS2=43"));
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
  SaveSettingsFile(Utf8(file), SettingsFileText("ATS0=2\r\n"));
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
  SaveSettingsFile(Utf8(file), SettingsFileText("ATE1X4Q1V0\r\nATS0=2\r\n"));
  EXPECT_EQ(Read(file), "ATE1X4Q1V0\nATS0=2\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
}

TEST_F(SaveSettingsFileTest, FailureThrowsAndLeavesNothingBehind) {
  // A plain file where a parent folder should be: nothing can be created below it, even by root,
  // whom permissions alone would not stop.
  const fs::path not_a_folder = dir_ / "plain";
  std::ofstream(not_a_folder) << "x";
  // The check made before an update finds the same faults, and leaves nothing either.
  EXPECT_THROW(CheckSettingsFileWritable(Utf8(not_a_folder / "settings.txt")), EInOutError);
  EXPECT_THROW(CheckSettingsFileWritable(Utf8(dir_ / "missing" / "settings.txt")), EInOutError);
  fs::create_directories(dir_ / "folder");
  EXPECT_THROW(CheckSettingsFileWritable(Utf8(dir_ / "folder")), EInOutError);
  EXPECT_NO_THROW(CheckSettingsFileWritable(Utf8(dir_ / "settings.txt")));
  // A check that succeeds must not leave an empty settings file behind either.
  EXPECT_FALSE(fs::exists(dir_ / "settings.txt"));
  fs::remove(dir_ / "folder");
  EXPECT_THROW(SaveSettingsFile(Utf8(not_a_folder / "settings.txt"), "ATS0=2\r\n"), EInOutError);
  EXPECT_THROW(SaveSettingsFile(Utf8(dir_ / "missing" / "settings.txt"), "ATS0=2\r\n"),
               EInOutError);
  // A name that is a folder cannot be replaced: the folder and no stray file remain.
  fs::create_directories(dir_ / "folder");
  EXPECT_THROW(SaveSettingsFile(Utf8(dir_ / "folder"), "ATS0=2\r\n"), EInOutError);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  // These are "plain" and "folder"; a third entry would be the leftover of a failed save.
  EXPECT_EQ(FilesInDir(), 2u);
}

TEST(SettingsFileTest, HeaderNamesWhereTheSettingsCameFromAndReadsBack) {
  const SettingsFileHeader header{"KX550", "1.00", "2.01", "COM1", "2026-12-16 19:30:00"};
  const std::string text = SettingsFileText("ATE1X4Q1V0\r\nATS0=2\r\n\r\nATS2=43\r\n", header);
  EXPECT_EQ(text,
            "# ISDN TA settings (they include phone numbers: keep this file to yourself)\n"
            "# model: KX550\n"
            "# adapter version: 1.00\n"
            "# image version: 2.01\n"
            "# port: COM1\n"
            "# time: 2026-12-16 19:30:00\n"
            "ATE1X4Q1V0\nATS0=2\nATS2=43\n");
  // The header lines start with #, so reading passes over them as comments, apart from the model,
  // which it takes from its line.
  const SettingsFile file = ParseSettingsFile(text);
  EXPECT_EQ(file.model, "KX550");
  EXPECT_EQ(file.commands, (std::vector<std::string>{"ATE1X4Q1V0", "ATS0=2", "ATS2=43"}));
  // The commands are joined with CR LF, without the empty line of the first listing: the round
  // trip keeps the commands, not every byte.
  EXPECT_EQ(ListingOfCommands(file.commands), "ATE1X4Q1V0\r\nATS0=2\r\nATS2=43\r\n");
}

TEST(SettingsFileTest, AdapterTextsCannotAddLinesToTheHeader) {
  // The model and the version come from the adapter: a line end in them must not become a
  // command line of the file.
  const SettingsFileHeader header{"KX5\r\nATZ", "1.0\n", "", "COM1", "t"};
  const SettingsFile file = ParseSettingsFile(SettingsFileText("ATS0=2\r\n", header));
  EXPECT_EQ(file.commands, std::vector<std::string>{"ATS0=2"});
  // CR and LF are replaced one by one, hence two question marks. Left in, they would put ATZ on a
  // line without #, and so among the commands.
  EXPECT_EQ(file.model, "KX5??ATZ");
}

TEST(SettingsFileTest, ParsingSkipsBlankAndCommentLinesWhateverTheLineEnds) {
  struct Case {
    const char* text;
    const char* model;
    std::vector<std::string> commands;
  };
  // "#model: KX9", without a space after #, is a plain comment and leaves the model empty. Blanks
  // around values and commands are dropped, and a second model line does not replace the first:
  // KX420 stays.
  for (const Case& c : {
           Case{"", "", {}},
           Case{
               "# a note\r\n\r\n  ATS0=2  \r\n\tATS2=43\n#model: KX9\n", "", {"ATS0=2", "ATS2=43"}},
           Case{"# model: KX420 \nATE1\n# model: KX550\n", "KX420", {"ATE1"}},
           Case{"ATE1\rATS0=2", "", {"ATE1", "ATS0=2"}},  // old line ends, no final one
       }) {
    const SettingsFile file = ParseSettingsFile(c.text);
    EXPECT_EQ(file.model, c.model) << c.text;
    EXPECT_EQ(file.commands, c.commands) << c.text;
  }
}

TEST_F(SaveSettingsFileTest, ReadingRefusesWhatIsNoSettingsFile) {
  std::ofstream(dir_ / "empty.txt") << "# only a comment\n\n";
  // The length is given because the text holds a 0 byte: without it the string would end after
  // KX550 and the file would hold nothing binary.
  std::ofstream(dir_ / "image.bin", std::ios::binary) << std::string("KX550\0\x01\x02", 8);
  // Too large a file is refused with its size, before any of it is judged.
  std::ofstream(dir_ / "large.txt") << std::string(100001, '#');
  struct Case {
    fs::path path;
    SettingsFileProblem problem;
  };
  // The large file is one long line of #, which as a comment would give kNoSettings; kTooLarge
  // shows that the size is judged first.
  for (const Case& c : {Case{dir_ / "empty.txt", SettingsFileProblem::kNoSettings},
                        Case{dir_ / "image.bin", SettingsFileProblem::kBinary},
                        Case{dir_ / "missing.txt", SettingsFileProblem::kUnreadable},
                        Case{dir_, SettingsFileProblem::kFolder},
                        Case{dir_ / "large.txt", SettingsFileProblem::kTooLarge}}) {
    try {
      ReadSettingsFile(Utf8(c.path));
      // Reached only when nothing was thrown; without it a file wrongly accepted would pass
      // unseen.
      ADD_FAILURE() << "read " << c.path;
    } catch (const ESettingsFileRefused& e) {
      EXPECT_EQ(e.Problem(), c.problem) << c.path;
      EXPECT_EQ(e.Size(), c.problem == SettingsFileProblem::kTooLarge ? 100001 : 0) << c.path;
    }
  }
  std::ofstream(dir_ / PathOfUtf8("設定.txt")) << "# model: KX550\nATS0=2\n";
  EXPECT_EQ(ReadSettingsFile(Utf8(dir_ / PathOfUtf8("設定.txt"))).commands,
            std::vector<std::string>{"ATS0=2"});
}

}  // namespace
}  // namespace verup
