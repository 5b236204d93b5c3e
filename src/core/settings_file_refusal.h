// Why a settings file was not read (ReadSettingsFile), for a front end to say in its own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ports.h"

namespace verup {

// The most bytes a settings file may hold: more than any adapter's listing.
inline constexpr size_t kMaxSettingsFileBytes = 100000;

enum class SettingsFileProblem {
  kFolder,      // the path names a folder
  kUnreadable,  // it cannot be opened
  kTooLarge,    // longer than kMaxSettingsFileBytes (Size() says how long)
  kBinary,      // it holds NUL bytes: no text
  kNoSettings,  // no command in it
};

// what() says it in English, for logs.
class ESettingsFileRefused : public EInOutError {
 public:
  ESettingsFileRefused(const std::string& what, SettingsFileProblem problem, int64_t size = 0)
      : EInOutError(what), problem_(problem), size_(size) {}
  SettingsFileProblem Problem() const { return problem_; }
  int64_t Size() const { return size_; }

 private:
  SettingsFileProblem problem_;
  int64_t size_;
};

}  // namespace verup
