// The terminal program's own words in the user's language. They are written in English in the
// sources, marked with Tr() (N_() where a table holds them), and translated by gettext's catalogs:
// a .po per language in po/, made into .mo files at build time and installed beside the program
// (share/locale on Linux, locale\ beside verup-cli.exe on Windows). On Linux glibc's gettext reads
// them by the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); on Windows a reader of their own reads
// them by the same variables, else by the user's language of the Windows interface.
//
// The session's texts (core/Verup.h: the message boxes, the progress dialog's states) are the
// adapter utility's own and stay as they are in every language.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace verup::cli {

// Marks a text for translation where it cannot be translated yet (a table, a constant): it is
// translated where it is used, with Tr().
constexpr const char* N_(const char* text) {
  return text;
}

// Chooses the language for the run and finds the catalogs; once, before anything is said.
void SetUpTranslation();

// `text` in the language of the run; `text` itself when there is no translation.
const char* Tr(const char* text);

// The language of the catalog in use ("ja"), from its header; empty when the program speaks the
// English of its sources.
std::string TranslationLanguage();

// `pattern` (a translated text) with each "%s" replaced by the next of `values`, "%N$s" by the
// N-th (from 1; a translation may put them in another order), and "%%" by "%".
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// The header field "Language" of a catalog's header entry (the translation of ""); empty when
// there is none.
std::string LanguageOfHeader(std::string_view header);

}  // namespace verup::cli
