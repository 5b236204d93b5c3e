// The terminal program's words in the user's language: the catalogs as the Windows build reads
// them, checked against glibc's gettext reading the same files, the values put into translated
// texts, and the columns a text takes on a terminal.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#endif

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "cli/display_width.h"
#include "cli/mo_catalog.h"
#include "cli/translation.h"

namespace verup::cli {
namespace {

const std::string kJapaneseCatalog =
    std::string(VERUP_CLI_CATALOGS) + "/ja/LC_MESSAGES/verup-cli.mo";

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(CliTranslation, FillPutsValuesInOrderOrWhereTheTranslationNumbersThem) {
  struct Case {
    const char* pattern;
    const char* filled;
  };
  for (const Case& c : {
           Case{"Port: %s", "Port: COM3"},
           Case{"--port: %s, not \"%s\"", "--port: COM3, not \"x\""},
           Case{"--port: \"%2$s\" ではなく %1$s", "--port: \"x\" ではなく COM3"},
           Case{"100%% %s", "100% COM3"},
           Case{"%LOCALAPPDATA%\\verup", "%LOCALAPPDATA%\\verup"},
           Case{"%s %s %s", "COM3 x %s"},  // more places than values: left as they are
           Case{"%3$s", "%3$s"},
       }) {
    EXPECT_EQ(Fill(c.pattern, {"COM3", "x"}), c.filled) << c.pattern;
  }
}

TEST(CliTranslation, LanguageOfTheCatalogsHeader) {
  EXPECT_EQ(LanguageOfHeader("Project-Id-Version: verup-cli\nLanguage: ja\nMIME-Version: 1.0\n"),
            "ja");
  EXPECT_EQ(LanguageOfHeader("Language: pt_BR\r\n"), "pt_BR");
  EXPECT_EQ(LanguageOfHeader("Language-Team: Japanese\n"), "");
  EXPECT_EQ(LanguageOfHeader(""), "");
}

// The build's Japanese catalog, read by the program's own reader: its header names the language,
// and the same catalog written in the other byte order reads the same.
TEST(CliTranslation, CatalogReadInEitherByteOrder) {
  const std::optional<MoCatalog> little = MoCatalog::Load(kJapaneseCatalog);
  const std::optional<MoCatalog> big = MoCatalog::Load(VERUP_CLI_BIG_ENDIAN_CATALOG);
  ASSERT_TRUE(little && big);
  ASSERT_NE(little->Find(""), nullptr);
  EXPECT_EQ(LanguageOfHeader(little->Find("")), "ja");
  EXPECT_STREQ(little->Find("Port: %s"), "接続ポート: %s");
  EXPECT_EQ(little->Find("No such text in the catalog"), nullptr);
  EXPECT_GT(little->Originals().size(), 50u);
  EXPECT_EQ(little->Originals().size(), big->Originals().size());
  for (const std::string_view original : little->Originals()) {
    ASSERT_NE(big->Find(original), nullptr) << original;
    EXPECT_STREQ(big->Find(original), little->Find(original)) << original;
  }
}

// What is not a whole catalog is not read: a file cut anywhere, a wrong magic number.
TEST(CliTranslation, DamagedCatalogIsNotRead) {
  const std::string whole = ReadBytes(kJapaneseCatalog);
  ASSERT_GT(whole.size(), 100u);
  EXPECT_TRUE(MoCatalog::Parse(whole).has_value());
  for (const size_t length : {size_t{0}, size_t{27}, size_t{100}, whole.size() - 1}) {
    EXPECT_FALSE(MoCatalog::Parse(whole.substr(0, length)).has_value()) << length;
  }
  std::string wrong_magic = whole;
  wrong_magic[0] = 'x';
  EXPECT_FALSE(MoCatalog::Parse(wrong_magic).has_value());
  EXPECT_FALSE(MoCatalog::Load(kJapaneseCatalog + ".missing").has_value());
}

#ifndef _WIN32
// The Windows build's reader gives for every text of the catalog what glibc's gettext gives on
// Linux for the same file.
TEST(CliTranslation, CatalogReadAsGlibcReadsIt) {
  const std::optional<MoCatalog> catalog = MoCatalog::Load(kJapaneseCatalog);
  ASSERT_TRUE(catalog);
  // The language chosen as a Japanese user of a C.UTF-8 system chooses it.
  ASSERT_EQ(::setenv("LANGUAGE", "ja", 1), 0);
  ASSERT_NE(std::setlocale(LC_MESSAGES, "C.UTF-8"), nullptr);
  ::bindtextdomain("verup-cli", VERUP_CLI_CATALOGS);
  ::bind_textdomain_codeset("verup-cli", "UTF-8");
  size_t compared = 0;
  for (const std::string_view original : catalog->Originals()) {
    if (original.empty()) continue;
    const std::string text(original);
    EXPECT_STREQ(catalog->Find(text), ::dgettext("verup-cli", text.c_str())) << text;
    ++compared;
  }
  EXPECT_EQ(compared + 1, catalog->Originals().size());
  std::setlocale(LC_MESSAGES, "C");
  ::unsetenv("LANGUAGE");
}
#endif

TEST(CliTranslation, ColumnsOfATextOnATerminal) {
  struct Case {
    const char* text;
    int columns;
  };
  for (const Case& c : {
           Case{"", 0},
           Case{"Port: COM3", 10},
           Case{"接続ポート: COM3", 16},
           Case{"バイト", 6},
           Case{"ﾌｧｰﾑｳｪｱ", 7},  // halfwidth katakana: one column each
           Case{"「はい」", 8},
           Case{"1.00 → 2.01", 11},
           Case{"\U0002000B", 2},
       }) {
    EXPECT_EQ(DisplayWidth(c.text), c.columns) << c.text;
  }
}

}  // namespace
}  // namespace verup::cli
