// Translation on Windows, where the C library has no gettext: the catalog of the user's language
// is read from locale\<language>\LC_MESSAGES beside the program. The language is gettext's choice
// on any system: LANGUAGE (a list, unless the locale is C), else LC_ALL, LC_MESSAGES or LANG, and
// where none is set, the user's language of the Windows interface.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/mo_catalog.h"
#include "cli/translation.h"
#include "core/win32_text.h"

namespace verup::cli {
namespace {

constexpr const char* kDomain = "verup-cli";

std::optional<MoCatalog>& Catalog() {
  static std::optional<MoCatalog> catalog;
  return catalog;
}

std::string Variable(const wchar_t* name) {
  const wchar_t* value = ::_wgetenv(name);
  return value == nullptr ? std::string() : WideToUtf8(value);
}

// "ja-JP" for the user's language of the interface, as gettext names it: "ja_JP".
std::string InterfaceLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID lcid = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (::LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0) == 0) return {};
  std::string language = WideToUtf8(name);
  for (char& c : language)
    if (c == '-') c = '_';
  return language;
}

// The languages to look for, most wanted first; empty for the program's own English.
std::vector<std::string> WantedLanguages() {
  std::string locale;
  for (const wchar_t* name : {L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
    locale = Variable(name);
    if (!locale.empty()) break;
  }
  if (locale.empty()) locale = InterfaceLanguage();
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::vector<std::string> wanted;
  const std::string list = Variable(L"LANGUAGE");
  for (size_t at = 0; at < list.size();) {
    const size_t end = std::min(list.find(':', at), list.size());
    if (end > at) wanted.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  if (wanted.empty()) wanted.push_back(locale);
  return wanted;
}

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace

void SetUpTranslation() {
  const std::string folder = WideToUtf8(ProgramFolder()) + "locale\\";
  for (std::string language : WantedLanguages()) {
    // "ja_JP.UTF-8@x": the character set and the modifier name no catalog; the territory is
    // tried, then the language alone.
    language = language.substr(0, language.find_first_of(".@"));
    std::vector<std::string> names{language};
    if (const size_t territory = language.find('_'); territory != std::string::npos) {
      names.push_back(language.substr(0, territory));
    }
    for (const std::string& name : names) {
      Catalog() = MoCatalog::Load(folder + name + "\\LC_MESSAGES\\" + kDomain + ".mo");
      if (Catalog()) return;
    }
  }
}

const char* Tr(const char* text) {
  if (!Catalog()) return text;
  const char* translation = Catalog()->Find(text);
  // As gettext: an entry without a translation gives the text back.
  return translation == nullptr || translation[0] == '\0' ? text : translation;
}

std::string TranslationLanguage() {
  if (!Catalog()) return {};
  const char* header = Catalog()->Find("");
  return header == nullptr ? std::string() : LanguageOfHeader(header);
}

}  // namespace verup::cli
