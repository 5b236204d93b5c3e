// Translation on Linux: glibc's gettext, by the locale's messages category. The catalogs are found
// beside the program in a build folder (locale/), else where the package installs them
// (../share/locale from the program's folder).
#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

#include "cli/translation.h"

namespace verup::cli {
namespace {

constexpr const char* kDomain = "verup-cli";

std::filesystem::path CatalogFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path folder = program.parent_path();
  if (std::filesystem::is_directory(folder / "locale", error)) return folder / "locale";
  return folder.parent_path() / "share" / "locale";
}

}  // namespace

void SetUpTranslation() {
  // Only the messages follow the locale: numbers in the closing line and the JSON keep their
  // decimal point whatever the user's locale writes.
  std::setlocale(LC_MESSAGES, "");
  ::bindtextdomain(kDomain, CatalogFolder().c_str());
  // Everything the program writes is UTF-8, whatever the locale's character set; the system's own
  // words (strerror) too.
  ::bind_textdomain_codeset(kDomain, "UTF-8");
  ::bind_textdomain_codeset("libc", "UTF-8");
}

const char* Tr(const char* text) {
  return ::dgettext(kDomain, text);
}

std::string TranslationLanguage() {
  // The catalog's header is the translation of the empty text; gettext gives "" back without one.
  const char* header = ::dgettext(kDomain, "");
  return header[0] == '\0' ? std::string() : LanguageOfHeader(header);
}

}  // namespace verup::cli
