// The version confirmation on a terminal (TVerCheckView): both versions, then はい or いいえ.
#pragma once

#include <string>

#include "cli/console.h"
#include "cli/prompter.h"
#include "core/ports.h"

namespace verup::cli {

class VerCheckView : public verup::TVerCheckView {
 public:
  // `prompter`: nullptr when `yes` answers for the user.
  VerCheckView(Console& console, Prompter* prompter, bool yes)
      : console_(console), prompter_(prompter), yes_(yes) {}

  void SetVer(const std::string& text) override { ver_ = text; }
  void SetUpver(const std::string& text) override { upver_ = text; }
  int ShowModal() override;

 private:
  Console& console_;
  Prompter* prompter_;
  const bool yes_;
  std::string ver_;
  std::string upver_;
};

}  // namespace verup::cli
