/*
 * Puts a failure into words by picking a translated sentence and filling in the path and the
 * reason, sizes or limit.
 */
#include "cli/file_problem_text.h"

#include <system_error>

#include "cli/translation.h"
#include "core/system_reason.h"

namespace verup::cli {

std::string ReasonText(int error) {
  // Matches the start only, so "ja" and "ja_JP" both take the interface's own wording; other
  // languages get the C++ library's message for the errno value.
  if (TranslationLanguage().starts_with("ja")) return ReasonForUser(error);
  return std::generic_category().message(error);
}

std::string CannotWriteText(const std::string& path, const EInOutError& failure) {
  // Without a number, the system's own words are all there is.
  const std::string reason = failure.Error() != 0 ? ReasonText(failure.Error()) : failure.what();
  return Fill(Tr("cannot write %s: %s"), {path, reason});
}

std::string SettingsFileRefusalText(const std::string& path, const ESettingsFileRefused& refusal) {
  // The switch has no default, so a compiler that checks enum switches can point out a newly added
  // problem that has no sentence here.
  switch (refusal.Problem()) {
    case SettingsFileProblem::kFolder:
      return Fill(Tr("%s is a folder, not a settings file"), {path});
    case SettingsFileProblem::kUnreadable:
      return Fill(Tr("%s cannot be opened"), {path});
    case SettingsFileProblem::kTooLarge:
      return Fill(Tr("%s is too large for a settings file (%s bytes, at most %s)"),
                  {path, std::to_string(refusal.Size()), std::to_string(kMaxSettingsFileBytes)});
    case SettingsFileProblem::kBinary:
      return Fill(Tr("%s is not a settings file (it holds binary data)"), {path});
    case SettingsFileProblem::kNoSettings:
      return Fill(Tr("%s holds no settings"), {path});
  }
  // Reached only for a value without a case above; the exception's own text is then used,
  // untranslated here.
  return refusal.what();
}

}  // namespace verup::cli
